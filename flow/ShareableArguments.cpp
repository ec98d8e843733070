#include "flow/ShareableArguments.h"

namespace {

constexpr char kPathStandIn[] = "(path)";

std::string Shareable(const std::string& argument) {
    if (argument.find('/') == std::string::npos) return argument;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos && argument.find('/') > equals)
        return argument.substr(0, equals + 1) + kPathStandIn;
    return kPathStandIn;
}

}  // namespace

std::string ShareableArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += ' ' + Shareable(argument);
    return text;
}
