#include "sequence/clsUnfinishedAreas.h"

#include <cstdio>

namespace {

constexpr int kFirstArea = 1;
constexpr int kLastArea = 5;
// Stands for a radio without device text, which would otherwise be no token.
const char kUnknownRadio[] = "*";

bool IsPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A device text may hold blanks and any byte: each becomes one token.
std::string Escaped(const std::string& radio) {
    if (radio.empty()) return kUnknownRadio;
    static const char kHex[] = "0123456789ABCDEF";
    std::string token;
    for (char c : radio) {
        if (IsPlain(c)) {
            token.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            token += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return token;
}

bool Unescaped(const std::string& token, std::string& radio) {
    radio.clear();
    if (token == kUnknownRadio) return true;
    if (token.empty()) return false;
    for (size_t i = 0; i < token.size(); ++i) {
        if (IsPlain(token[i])) {
            radio.push_back(token[i]);
            continue;
        }
        if (token[i] != '%' || i + 2 >= token.size()) return false;
        const int high = HexValue(token[i + 1]);
        const int low = HexValue(token[i + 2]);
        if (high < 0 || low < 0) return false;
        const int byte = high * 16 + low;
        // The escape is kept for bytes that need it, so each text has one token.
        if (IsPlain(static_cast<char>(byte))) return false;
        radio.push_back(static_cast<char>(byte));
        i += 2;
    }
    return true;
}

bool ParseLine(const std::string& line, std::pair<int, std::string>& entry) {
    if (line.size() < 3 || line[1] != ' ') return false;
    if (line[0] < '0' + kFirstArea || line[0] > '0' + kLastArea) return false;
    entry.first = line[0] - '0';
    return Unescaped(line.substr(2), entry.second);
}

bool SameRadio(const std::string& recorded, const std::string& asked) {
    return recorded.empty() || asked.empty() || recorded == asked;
}

// Whatever a lost record named, for whichever radio.
clsUnfinishedAreas::Entries EveryArea() {
    clsUnfinishedAreas::Entries list;
    for (int area = kFirstArea; area <= kLastArea; ++area) list.insert({area, std::string()});
    return list;
}

}  // namespace

std::string clsUnfinishedAreas::Format(const Entries& list) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [area, radio] : list)
        text += std::to_string(area) + " " + Escaped(radio) + "\n";
    return text;
}

bool clsUnfinishedAreas::Parse(const std::string& text, Entries& list) {
    list.clear();
    const std::string header = std::string(kHeader) + "\n";
    if (text.compare(0, header.size(), header) != 0) return false;
    for (size_t start = header.size(); start < text.size();) {
        const size_t end = text.find('\n', start);
        // A last line without its line end is a cut-off file.
        if (end == std::string::npos) return false;
        std::pair<int, std::string> entry;
        if (!ParseLine(text.substr(start, end - start), entry)) return false;
        list.insert(std::move(entry));
        start = end + 1;
    }
    return true;
}

void clsUnfinishedAreas::Open(const std::string& path, WarningSink warningSink) {
    sink = std::move(warningSink);
    folder.emplace(path);
    entries.clear();
    const platform::FileText file = folder->Read(kFileName);
    std::string problem;
    if (file.status == platform::FileText::Status::kUnreadable)
        problem = file.reason;
    else if (file.status == platform::FileText::Status::kRead && !Parse(file.text, entries))
        problem = folder->Path() + "/" + kFileName + " is not a record of unfinished areas";
    if (problem.empty()) return;
    Warn("cannot read the record of unfinished areas (" + problem +
         "); every area will be written again");
    entries = EveryArea();
}

bool clsUnfinishedAreas::Names(const std::string& radio, int area) const {
    for (const auto& [recordedArea, recordedRadio] : entries)
        if (recordedArea == area && SameRadio(recordedRadio, radio)) return true;
    return false;
}

platform::FolderResult clsUnfinishedAreas::Mark(const std::string& radio, int area) {
    const auto add = [&](Entries& list) { list.insert({area, radio}); };
    add(entries);
    return Change(add);
}

// An entry for an unknown radio goes with the area's completion on any radio,
// or a record of a fixed port would have that area rewritten for ever.
void clsUnfinishedAreas::Clear(const std::string& radio, int area) {
    const auto remove = [&](Entries& list) {
        list.erase({area, radio});
        list.erase({area, std::string()});
    };
    remove(entries);
    const platform::FolderResult result = Change(remove);
    if (!result.ok)
        Warn("cannot save the record of unfinished areas (" + result.reason +
             "); the area will be written again next time");
}

// The file is read again under its lock at every change, so the sequences of
// several radios, in this process or others, never drop each other's entries;
// a file that could not be read is rewritten whole, still naming every area.
platform::FolderResult clsUnfinishedAreas::Change(const std::function<void(Entries&)>& change) {
    if (!folder) return {};
    return folder->Update(kFileName, [&](const platform::FileText& file) {
        Entries list;
        const bool whole =
            file.status == platform::FileText::Status::kMissing ||
            (file.status == platform::FileText::Status::kRead && Parse(file.text, list));
        if (!whole) list = EveryArea();
        const Entries before = list;
        change(list);
        return whole && list == before ? std::nullopt : std::optional<std::string>(Format(list));
    });
}

// The same trouble is told once, not at every area.
void clsUnfinishedAreas::Warn(const std::string& text) {
    if (text == lastWarning) return;
    lastWarning = text;
    if (sink) sink(text);
}
