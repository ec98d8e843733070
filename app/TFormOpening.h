#pragma once
#include <QWidget>
#include <string>

class QLabel;
class QPushButton;
class QTextEdit;
class TForm1;

// The agreement screen: a borderless white panel with the title picture, the
// release label and the caution text, asking Yes or No. It is the main form:
// when it closes, the application ends.
class TFormOpening : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 412;
    static constexpr int kHeight = 442;
    static constexpr const char* kCaption = "ZQ-5310 Firm Update (Release E2)";
    static constexpr const char* kRelease = "Release E2";

    explicit TFormOpening(QWidget* parent = nullptr);

    // The main window: shown on Yes, and asked whether a close may happen now.
    void SetMainForm(TForm1* form) { mainForm = form; }
    // One line added below the caution text ("" for none): what the built-in images are.
    void SetImagesNote(std::string note) { imagesNote = std::move(note); }

    QLabel* imgBack = nullptr;
    QLabel* ImgTitle = nullptr;
    QLabel* Label1 = nullptr;
    QTextEdit* reCaution = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

  signals:
    // The close went through: the application is to end.
    void Closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FormShow();
    void GrowBy(int extra);
    bool FormCloseQuery() const;
    void btOKClick();
    void btCancelClick();

    TForm1* mainForm = nullptr;
    std::string imagesNote;
};
