#pragma once
#include <vector>

namespace platform {

// Several descriptors behind one: the group's handle turns readable when any
// of its members is, so that a loop that waits on one descriptor can wait for
// the first of several radios to answer.
class InputGroup {
  public:
    InputGroup();
    ~InputGroup();
    InputGroup(const InputGroup&) = delete;
    InputGroup& operator=(const InputGroup&) = delete;

    // Makes `handles` the members. A member closed and its number reused since
    // the last call is registered afresh, as every call starts from none.
    void Set(const std::vector<int>& handles);
    // -1 when the group could not be made.
    int Handle() const { return group; }

  private:
    int group = -1;
    std::vector<int> members;
};

}  // namespace platform
