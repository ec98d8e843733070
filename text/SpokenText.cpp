#include "text/SpokenText.h"

#include <QRegularExpression>

namespace {

// Three or more of one sign: a rule drawn around a heading.
const QRegularExpression kRule(QStringLiteral(R"(([=*#~_\-])\1{2,})"));
const QRegularExpression kKeyName(QStringLiteral(R"(\[([A-Za-z0-9][A-Za-z0-9 ]*)\])"));
// "ZQ-5310", "LK-90": read "dash" between letters and digits.
const QRegularExpression kModelDash(QStringLiteral(R"((?<=[A-Z])-(?=[0-9]))"));
const QRegularExpression kListDash(QStringLiteral(R"(^- +)"));
const QRegularExpression kLowerCase(QStringLiteral(R"([a-z])"));
const QRegularExpression kBracketNote(QStringLiteral(R"(\s*\(([^()]*)\))"));

// A heading in capitals is said as a word, not spelt or shouted.
QString AsHeading(const QString& text) {
    if (text.isEmpty() || text.contains(kLowerCase)) return text;
    return text.left(1) + text.mid(1).toLower();
}

}  // namespace

QString SpokenForm(const QString& line) {
    QString text = line.simplified();
    const bool ruled = text.contains(kRule);
    text.remove(kRule);
    text.replace(kKeyName, QStringLiteral("\\1"));
    text.replace(kModelDash, QStringLiteral(" "));
    text = text.simplified();
    text.remove(kListDash);
    return ruled ? AsHeading(text) : text;
}

QString SpokenTitle(const QString& title) {
    QString text = SpokenForm(title);
    text.replace(kBracketNote, QStringLiteral(", \\1"));
    return text.simplified();
}
