#pragma once
// The environment of a program a test starts, built by the test: a small base
// and the test's own variables, nothing else of the caller's, so that a ports
// folder, a state folder, a home or a display of the caller changes no verdict.
#include <stdlib.h>

#include <QProcessEnvironment>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace zqtest {

class ChildEnvironment {
  public:
    // The system's PATH (a caller's may lead to wrappers that read its home),
    // a locale every machine has, and the sanitizers' options of the build
    // under test: a sanitized child reads its leak suppressions there, as its
    // test program does.
    ChildEnvironment() {
        variables["PATH"] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
        variables["LANG"] = "C.UTF-8";
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = getenv(name)) variables[name] = value;
        }
    }

    ChildEnvironment& Set(const std::string& name, const std::string& value) {
        variables[name] = value;
        return *this;
    }
    ChildEnvironment& Unset(const std::string& name) {
        variables.erase(name);
        return *this;
    }

    QProcessEnvironment ForQProcess() const {
        QProcessEnvironment env;
        for (const auto& [name, value] : variables)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        return env;
    }

    // NAME=value, one an entry, for execve and posix_spawn.
    std::vector<std::string> Entries() const {
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
        return entries;
    }

  private:
    std::map<std::string, std::string> variables;
};

}  // namespace zqtest
