/*
 * Reads udev rules text into rules and a list of errors, then plays the rules against a simulated
 * device event. ParseRules hands each line that is neither blank nor a comment to LineReader,
 * which splits it into key, operator and value and checks that they fit together. Apply takes the
 * rules in order, tests each one's matches and carries out its assignments on the event. The event
 * is the shared state: a tag, variable or attribute set by one rule is seen by the matches of the
 * next.
 */
#include "UdevRules.h"

#include <fnmatch.h>

#include <cctype>

namespace udevcheck {
namespace {

// Keys and whether they take an attribute in braces.
const std::map<std::string, bool> kKnownKeys = {
    {"ACTION", false},    {"DEVPATH", false},    {"KERNEL", false},  {"KERNELS", false},
    {"SUBSYSTEM", false}, {"SUBSYSTEMS", false}, {"DRIVER", false},  {"DRIVERS", false},
    {"ATTR", true},       {"ATTRS", true},       {"ENV", true},      {"TAG", false},
    {"TAGS", false},      {"NAME", false},       {"SYMLINK", false}, {"OWNER", false},
    {"GROUP", false},     {"MODE", false},       {"RUN", true},      {"IMPORT", true},
    {"PROGRAM", false},   {"RESULT", false},     {"OPTIONS", false}, {"GOTO", false},
    {"LABEL", false},     {"TEST", true},        {"CONST", true},
};
// Keys whose attribute may be left out: TEST's is a file mode.
const std::set<std::string> kOptionalAttribute = {"TEST"};
// Keys that only match: an assignment to them is an error.
const std::set<std::string> kMatchOnly = {
    "ACTION",  "DEVPATH", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER",
    "DRIVERS", "ATTRS",   "TAGS",   "TEST",    "CONST",     "RESULT",     "PROGRAM"};
// Keys that only assign: a match on them is an error.
const std::set<std::string> kAssignOnly = {"GOTO",    "LABEL", "RUN",   "IMPORT",
                                           "OPTIONS", "OWNER", "GROUP", "MODE"};

// Any other operator counts as an assignment, both in the checks while reading and in Apply.
bool IsMatch(const std::string& op) {
    return op == "==" || op == "!=";
}

// Keeps references to the line and the error list, so it must not outlive either; ParseRules makes
// one per line.
class LineReader {
  public:
    LineReader(const std::string& lineText, int lineNumber, std::vector<std::string>& errorList)
        : text(lineText), line(lineNumber), errors(errorList) {}

    // Stops at the first error, so a line adds at most one, and the rule may then be half filled:
    // the caller must drop it. A comma at the end of the line is accepted, since the loop ends
    // when no text follows.
    bool Read(Rule& rule) {
        rule.line = line;
        size_t at = 0;
        while (true) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
            if (at == text.size()) break;
            Pair pair;
            if (!ReadPair(at, pair)) return false;
            rule.pairs.push_back(pair);
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
            if (at == text.size()) break;
            if (text[at] != ',') return Fail("expected a comma after " + pair.key);
            ++at;
        }
        return !rule.pairs.empty() || Fail("no key");
    }

  private:
    // On success `at` stands just past the closing quote, ready for the comma. After a failure its
    // position means nothing.
    bool ReadPair(size_t& at, Pair& pair) {
        const size_t start = at;
        while (at < text.size() &&
               (std::isupper(static_cast<unsigned char>(text[at])) || text[at] == '_'))
            ++at;
        pair.key = text.substr(start, at - start);
        const auto known = kKnownKeys.find(pair.key);
        if (known == kKnownKeys.end()) return Fail("unknown key '" + pair.key + "'");
        if (at < text.size() && text[at] == '{') {
            const size_t close = text.find('}', at);
            if (close == std::string::npos) return Fail("unclosed brace after " + pair.key);
            pair.attribute = text.substr(at + 1, close - at - 1);
            at = close + 1;
        }
        // Equal flags mean a conflict: ATTR without braces gives true == true, KERNEL{x} gives
        // false == false. Empty braces count as no attribute.
        if (known->second == pair.attribute.empty() && !kOptionalAttribute.count(pair.key))
            return Fail(pair.key + (known->second ? " needs" : " takes no") + " attribute");
        // The single "=" must come last: tried first, it would match the start of "==" and leave
        // the second sign where the quote is expected.
        for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
            if (text.compare(at, std::char_traits<char>::length(op), op) == 0) {
                pair.op = op;
                break;
            }
        }
        if (pair.op.empty()) return Fail("no operator after " + pair.key);
        at += pair.op.size();
        // Keys in neither set, such as ENV, ATTR and TAG, may be both matched and assigned.
        if (IsMatch(pair.op) && kAssignOnly.count(pair.key))
            return Fail(pair.key + " cannot be matched");
        if (!IsMatch(pair.op) && kMatchOnly.count(pair.key))
            return Fail(pair.key + " cannot be assigned");
        if (at >= text.size() || text[at] != '"') return Fail("value of " + pair.key + " unquoted");
        const size_t close = text.find('"', at + 1);
        if (close == std::string::npos) return Fail("value of " + pair.key + " unterminated");
        pair.value = text.substr(at + 1, close - at - 1);
        at = close + 1;
        return true;
    }

    // Returns false so that a caller can record the error and give up in one return statement.
    bool Fail(const std::string& why) {
        errors.push_back("line " + std::to_string(line) + ": " + why);
        return false;
    }

    const std::string& text;
    int line;
    std::vector<std::string>& errors;
};

// udev's patterns: shell globs, with "|" between alternatives.
bool Glob(const std::string& pattern, const std::string& value) {
    // For "add|change" the first round tests "add" and the second, from position 4, "change".
    // Without a further bar the length passed to substr is too large, and substr cuts it at the
    // end of the text. As fnmatch gets no flags, * matches slashes too.
    size_t start = 0;
    while (true) {
        const size_t bar = pattern.find('|', start);
        const std::string one = pattern.substr(start, bar - start);
        if (fnmatch(one.c_str(), value.c_str(), 0) == 0) return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

// A null value stands for an attribute or variable that does not exist: "==" then fails and "!="
// holds.
bool Holds(const Pair& pair, const std::string* value) {
    const bool equal = value != nullptr && Glob(pair.value, *value);
    return pair.op == "==" ? equal : !equal;
}

const std::string* Find(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

bool IsParentKey(const std::string& key) {
    return key == "ATTRS" || key == "SUBSYSTEMS" || key == "KERNELS" || key == "DRIVERS";
}

bool ParentMatches(const Pair& pair, const SysDevice& device) {
    if (pair.key == "ATTRS") return Holds(pair, Find(device.attributes, pair.attribute));
    if (pair.key == "SUBSYSTEMS") return Holds(pair, &device.subsystem);
    if (pair.key == "KERNELS") return Holds(pair, &device.kernel);
    return false;
}

bool DeviceMatches(const Pair& pair, const Event& event) {
    // The first device in the chain is the event's own, so the chain must not be empty.
    const SysDevice& self = event.chain.front();
    if (pair.key == "ACTION") return Holds(pair, &event.action);
    if (pair.key == "SUBSYSTEM") return Holds(pair, &self.subsystem);
    if (pair.key == "KERNEL") return Holds(pair, &self.kernel);
    if (pair.key == "ATTR") return Holds(pair, Find(self.attributes, pair.attribute));
    if (pair.key == "ENV") return Holds(pair, Find(event.env, pair.attribute));
    // A file below the device: here, one of its attributes.
    if (pair.key == "TEST") {
        const bool present = self.attributes.count(pair.value) != 0;
        return pair.op == "==" ? present : !present;
    }
    // Tags are compared as whole strings, not as patterns.
    if (pair.key == "TAG" || pair.key == "TAGS") {
        const bool tagged = event.tags.count(pair.value) != 0;
        return pair.op == "==" ? tagged : !tagged;
    }
    return false;
}

// All the keys that look up the chain must hold on one and the same device.
bool RuleMatches(const Rule& rule, const Event& event) {
    // Parent keys are only collected here, since they have to be judged together; a failed key on
    // the device itself settles the rule at once.
    std::vector<const Pair*> upward;
    for (const Pair& pair : rule.pairs) {
        if (!IsMatch(pair.op)) continue;
        if (IsParentKey(pair.key)) {
            upward.push_back(&pair);
        } else if (!DeviceMatches(pair, event)) {
            return false;
        }
    }
    if (upward.empty()) return true;
    // The search begins with the device itself. If one device satisfies the first key and another
    // the second, the rule does not match.
    for (const SysDevice& device : event.chain) {
        bool all = true;
        for (const Pair* pair : upward) all = all && ParentMatches(*pair, device);
        if (all) return true;
    }
    return false;
}

// Changes the event for TAG, ENV and ATTR alone; other assignments, such as MODE or RUN, leave it
// as it was.
void Assign(const Pair& pair, Event& event) {
    if (pair.key == "TAG") {
        if (pair.op == "-=") {
            event.tags.erase(pair.value);
        } else {
            event.tags.insert(pair.value);
        }
    } else if (pair.key == "ENV") {
        event.env[pair.attribute] = pair.value;
    } else if (pair.key == "ATTR") {
        event.chain.front().attributes[pair.attribute] = pair.value;
    }
}

}  // namespace

ParsedRules ParseRules(const std::string& text) {
    ParsedRules parsed;
    std::set<std::string> labels, gotos;
    size_t start = 0;
    int line = 0;
    // Text "a\nb" has size 3: the second line sets start to 4, which ends the loop. A final
    // newline gives one more empty line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        // Counted before blank lines and comments are skipped, so that errors name the line's
        // place in the text.
        ++line;
        start = end + 1;
        const size_t first = content.find_first_not_of(" \t");
        if (first == std::string::npos || content[first] == '#') continue;
        Rule rule;
        // A line with an error gives no rule and its LABEL is not recorded, so a GOTO to it is
        // reported as well.
        if (!LineReader(content, line, parsed.errors).Read(rule)) continue;
        for (const Pair& pair : rule.pairs) {
            if (pair.key == "LABEL") labels.insert(pair.value);
            if (pair.key == "GOTO") gotos.insert(pair.value);
        }
        parsed.rules.push_back(rule);
    }
    // Checked after the last line because a label normally follows its GOTO. Only its presence is
    // checked, not its position.
    for (const std::string& target : gotos) {
        if (!labels.count(target)) parsed.errors.push_back("GOTO to a missing LABEL " + target);
    }
    return parsed;
}

// Goes through the rules once, front to back, so a GOTO can only jump forward; with its label
// further up, all later rules are skipped.
void Apply(const std::vector<Rule>& rules, Event& event) {
    std::string skipTo;
    for (const Rule& rule : rules) {
        if (!skipTo.empty()) {
            bool reached = false;
            for (const Pair& pair : rule.pairs)
                reached = reached || (pair.key == "LABEL" && pair.value == skipTo);
            // The rule holding the label ends the jump and is then tested and applied like any
            // other.
            if (!reached) continue;
            skipTo.clear();
        }
        if (!RuleMatches(rule, event)) continue;
        for (const Pair& pair : rule.pairs) {
            // The jump starts with the next rule: assignments after GOTO on the same line are
            // still carried out.
            if (pair.key == "GOTO") skipTo = pair.value;
            if (!IsMatch(pair.op)) Assign(pair, event);
        }
    }
}

}  // namespace udevcheck
