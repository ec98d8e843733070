#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

// A small reader of udev rule files, enough to check our own rule's syntax
// and to play it against a device's properties where udev cannot run.
namespace udevcheck {

struct Pair {
    std::string key;        // e.g. "ATTRS"
    std::string attribute;  // the part in braces, e.g. "product"; "" for none
    std::string op;         // "==", "!=", "=", "+=", "-=", ":="
    std::string value;
};

struct Rule {
    int line = 0;
    std::vector<Pair> pairs;
};

struct ParsedRules {
    std::vector<Rule> rules;
    std::vector<std::string> errors;  // "line N: what is wrong"
};

ParsedRules ParseRules(const std::string& text);

// One device in the chain from the event's device up to the root.
struct SysDevice {
    std::string subsystem;
    std::string kernel;
    std::map<std::string, std::string> attributes;
};

struct Event {
    std::string action;
    std::vector<SysDevice> chain;  // chain[0] is the event's device
    std::map<std::string, std::string> env;
    std::set<std::string> tags;
};

// Runs the rules over the event in order, following GOTO to its LABEL, and
// applies the assignments of every rule whose matches all hold. TEST looks
// for an attribute of the event's device; ATTR{x}= writes one.
void Apply(const std::vector<Rule>& rules, Event& event);

}  // namespace udevcheck
