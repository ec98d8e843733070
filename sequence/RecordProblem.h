#pragma once
#include <cstdint>
#include <string>
#include <utility>

// What kept the record of unfinished areas from being read or saved: data
// that the front ends word.
struct RecordProblem {
    enum class Kind : uint8_t {
        kNone,
        kFolder,           // the state folder refused: `reason` is its own
        kNotARecord,       // `path` holds something else than a record
        kNoAnswer,         // `path` (one folder or several) did not answer within `seconds`
        kNoProcessToRead,  // no process could be made to read the record
        kNoProcessToSave,  // nor to save it
    };
    Kind kind = Kind::kNone;
    std::string path;
    std::string reason;
    int seconds = 0;

    bool Failed() const { return kind != Kind::kNone; }
    static RecordProblem Of(Kind kind, std::string path = "", int seconds = 0) {
        return {kind, std::move(path), "", seconds};
    }
    static RecordProblem OfFolder(std::string reason) {
        return {Kind::kFolder, "", std::move(reason), 0};
    }
    bool operator==(const RecordProblem&) const = default;
};

// What the record warns about while the run goes on.
struct RecordWarning {
    enum class Kind : uint8_t {
        kCannotRead,  // every area counts as unfinished
        kCannotSave,  // a clear was not saved: the area is written again next time
        kSaveHung,    // changes did not reach the folder within `problem.seconds`
    };
    Kind kind;
    RecordProblem problem;
    bool operator==(const RecordWarning&) const = default;
};
