#include "flow/RecordWords.h"

std::string RecordProblemWords(const RecordProblem& problem) {
    switch (problem.kind) {
        case RecordProblem::Kind::kNone:
            return {};
        case RecordProblem::Kind::kFolder:
            return problem.reason;
        case RecordProblem::Kind::kNotARecord:
            return problem.path + " is not a record of unfinished areas";
        case RecordProblem::Kind::kNoAnswer:
            return problem.path + " did not answer within " + std::to_string(problem.seconds) +
                   " s";
        case RecordProblem::Kind::kNoProcessToRead:
            return "no process could be made to read it";
        case RecordProblem::Kind::kNoProcessToSave:
            return "no process could be made to save the record";
    }
    return {};
}

std::string RecordWarningWords(const RecordWarning& warning) {
    switch (warning.kind) {
        case RecordWarning::Kind::kCannotRead:
            return "cannot read the record of unfinished areas (" +
                   RecordProblemWords(warning.problem) + "); every area will be written again";
        case RecordWarning::Kind::kCannotSave:
            return "cannot save the record of unfinished areas (" +
                   RecordProblemWords(warning.problem) +
                   "); the area will be written again next time";
        case RecordWarning::Kind::kSaveHung:
            return "the record of unfinished areas did not answer within " +
                   std::to_string(warning.problem.seconds) +
                   " s; the area will be written again next time";
    }
    return {};
}
