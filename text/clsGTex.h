#pragma once
#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The text overlay store: answers GetText(key, lineIndex) from a list of lines in which
// "#<key>" opens the values of a key. Keys are indexed lazily, one line per scan step, and
// only as far as a lookup needs; each key remembers where its last read value ended, so
// reading a key's lines in rising order reads each line once.
//
// Not for concurrent use: one line buffer and the read position are shared by all lookups.
class clsGTex {
  public:
    static constexpr const char* kErrorText = "**** ERROR !!! ****";
    static constexpr const char* kEndMarkerKey = "End_Of_Ovl";
    static constexpr std::size_t kBufferSize = 1024;
    // Every read passes this limit, the terminating zero included, so a line yields at most
    // kReadLimit - 1 characters.
    static constexpr int kReadLimit = 1023;

    clsGTex();
    ~clsGTex();
    clsGTex(const clsGTex&) = delete;
    clsGTex& operator=(const clsGTex&) = delete;

    // Only the first attach of any source counts: 1 when this table was taken, 0 otherwise.
    // The table is not copied and must outlive the store.
    int AttachLines(std::span<const char* const> table);
    // An overlay text file read line by line, positions being byte offsets. Opened at the first
    // lookup; a file that cannot be opened makes every lookup give the error text.
    int AttachFile(const std::string& path);

    // Value line lineIndex (from 0) of key, without its line end; kErrorText when the key or
    // the line cannot be read. Keys compare exactly, case included.
    std::string GetText(std::string_view key, int lineIndex);

    // Lines read from the source so far: lets callers see what a lookup cost.
    std::size_t LinesRead() const { return linesRead; }
    int KeyCount() const { return keyCount; }

  private:
    struct KeyNode {
        std::string name;
        long start = 0;
        std::unique_ptr<KeyNode> next;
        int cachedLine = 0;
        long cachedPosition = 0;
    };

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    enum SourceKind : int { kNoSource = 0, kLineTable = 1, kTextFile = 2 };

    KeyNode* FindKey(std::string_view key);
    int ScanNextKey();
    void OpenSource();
    char* ReadLine(char* into, int limit);
    char* ReadTableLine(char* into, int limit);
    char* ReadFileLine(char* into, int limit);
    int Seek(long position);
    long Tell() const { return position; }
    static char* StripNewline(char* line);
    KeyNode* AddKeyNode();

    int sourceKind = kNoSource;
    int ready = 0;
    std::span<const char* const> lines;
    std::string filePath;
    std::unique_ptr<std::FILE, FileCloser> file;
    long position = 0;
    std::unique_ptr<std::array<char, kBufferSize>> buffer;
    long scanPosition = 0;
    int keyCount = 0;
    KeyNode head;
    KeyNode* tail = &head;
    int scanning = 1;
    std::size_t linesRead = 0;
};
