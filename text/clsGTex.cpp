/*
 * Looks up value lines by key in a table or a text file, building its key index while it searches.
 * GetText asks FindKey for the key's node; FindKey first walks the nodes known so far and then
 * lets ScanNextKey index further lines. Both sources are read through Seek, ReadLine and Tell, so
 * the lookup code does not depend on which one is attached. Scanning and value reading share one
 * position and one buffer, so each seeks before it reads. A source must be attached before the
 * first lookup, because a scan that finds none ends scanning for good.
 */
#include "text/clsGTex.h"

#include <cstring>

clsGTex::clsGTex() : buffer(std::make_unique<std::array<char, kBufferSize>>()) {}

clsGTex::~clsGTex() {
    // Unlink iteratively: a long chain of owning pointers would otherwise be freed recursively.
    std::unique_ptr<KeyNode> node = std::move(head.next);
    while (node) node = std::move(node->next);
}

int clsGTex::AttachLines(std::span<const char* const> table) {
    if (sourceKind != kNoSource) return 0;
    lines = table;
    sourceKind = kLineTable;
    return 1;
}

int clsGTex::AttachFile(const std::string& path) {
    if (sourceKind != kNoSource) return 0;
    filePath = path;
    sourceKind = kTextFile;
    return 1;
}

std::string clsGTex::GetText(std::string_view key, int lineIndex) {
    KeyNode* node = FindKey(key);
    if (node == nullptr || !ready || lineIndex < 0) return kErrorText;

    int line = node->cachedLine;
    long from = node->cachedPosition;
    if (lineIndex < node->cachedLine) {
        line = 0;
        from = node->start;
    }
    if (Seek(from) != 0) return kErrorText;
    char* text = buffer->data();
    for (; line < lineIndex; ++line) {
        if (ReadLine(text, kReadLimit) == nullptr) return kErrorText;
    }
    if (ReadLine(text, kReadLimit) == nullptr) return kErrorText;

    std::string result = StripNewline(text);
    node->cachedLine = lineIndex + 1;
    node->cachedPosition = Tell();
    return result;
}

clsGTex::KeyNode* clsGTex::FindKey(std::string_view key) {
    const int knownKeys = keyCount;
    for (KeyNode* node = head.next.get(); node != nullptr; node = node->next.get()) {
        if (node->name == key) return node;
    }
    while (scanning == 1) {
        ScanNextKey();
        // Until a key is added, tail is a node already checked or the nameless head, which an
        // empty key would match.
        if (keyCount > knownKeys && tail->name == key) return tail;
    }
    return nullptr;
}

int clsGTex::ScanNextKey() {
    if (scanning == 0) return 0;
    if (!ready) {
        // The call that opens the source reads no line.
        OpenSource();
        if (!ready) scanning = 0;
        return scanning;
    }
    char* text = buffer->data();
    if (Seek(scanPosition) != 0 || ReadLine(text, kReadLimit) == nullptr) {
        scanning = 0;
        return 0;
    }
    // A lone "#" closes a group for the human reader; it is not a key.
    if (text[0] == '#' && text[1] != '\n' && text[1] != '\0') {
        KeyNode* node = AddKeyNode();
        node->name = StripNewline(text) + 1;
        node->start = Tell();
        node->cachedLine = 0;
        node->cachedPosition = node->start;
        // The end marker is indexed like a key, but nothing below it is scanned.
        if (node->name == kEndMarkerKey) scanning = 0;
    }
    // Saved because value reads move the shared position before the next scan step.
    scanPosition = Tell();
    return scanning;
}

void clsGTex::OpenSource() {
    if (ready) return;
    if (sourceKind == kLineTable) {
        ready = 1;
        position = 0;
    } else if (sourceKind == kTextFile) {
        file.reset(std::fopen(filePath.c_str(), "r"));
        if (file) {
            ready = 1;
            position = 0;
        }
    }
}

char* clsGTex::ReadLine(char* into, int limit) {
    if (!ready || limit < 2) return nullptr;
    char* line = sourceKind == kLineTable ? ReadTableLine(into, limit) : ReadFileLine(into, limit);
    if (line != nullptr) ++linesRead;
    return line;
}

char* clsGTex::ReadTableLine(char* into, int limit) {
    if (position < 0 || position >= static_cast<long>(lines.size())) return nullptr;
    const char* from = lines[static_cast<std::size_t>(position)];
    if (from == nullptr) from = "";
    int count = 0;
    while (count < limit - 1 && from[count] != '\0') {
        into[count] = from[count];
        ++count;
    }
    // Adds the line end fgets would leave, if it fits: with a limit of 1023, a 1021-character
    // entry gets one and a 1022-character entry does not.
    if (from[count] == '\0' && count < limit - 1) into[count++] = '\n';
    into[count] = '\0';
    ++position;
    return into;
}

char* clsGTex::ReadFileLine(char* into, int limit) {
    if (!file || std::fgets(into, limit, file.get()) == nullptr) return nullptr;
    std::size_t length = std::strlen(into);
    if (length > 0 && into[length - 1] != '\n') {
        // An over-long line is cut, as in the line table, rather than read on as a new line,
        // which would shift every value line below it.
        int c = 0;
        while ((c = std::fgetc(file.get())) != EOF && c != '\n') {
        }
    }
    if (length >= 2 && into[length - 2] == '\r' && into[length - 1] == '\n') {
        into[length - 2] = '\n';
        into[length - 1] = '\0';
    } else if (length >= 1 && into[length - 1] == '\r') {
        into[length - 1] = '\0';
    }
    // Taken after the rest of a cut line is skipped, so it is the start of the next line.
    position = std::ftell(file.get());
    return into;
}

// Returns 0 on success, as fseek does; a table position is range-checked only when it is read.
int clsGTex::Seek(long to) {
    if (!ready) return 1;
    if (sourceKind == kLineTable) {
        position = to;
        return 0;
    }
    if (!file || std::fseek(file.get(), to, SEEK_SET) != 0) return 1;
    position = to;
    return 0;
}

char* clsGTex::StripNewline(char* line) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    return line;
}

clsGTex::KeyNode* clsGTex::AddKeyNode() {
    tail->next = std::make_unique<KeyNode>();
    tail = tail->next.get();
    ++keyCount;
    return tail;
}
