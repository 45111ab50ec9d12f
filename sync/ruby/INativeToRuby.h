#pragma once
// An interface that Ruby code may implement: a Ruby subclass of Meshferry::INativeToRuby defines
// CallFromNative. Nothing of the engine calls it.
#include <string>

class INativeToRuby {
public:
    virtual ~INativeToRuby() = default;
    virtual void CallFromNative(const std::string& text) = 0;
};
