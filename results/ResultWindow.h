#pragma once

namespace yorsabat::results {

// The result window Form2 as the commands see it.
class ResultWindow
{
public:
    virtual ~ResultWindow() = default;
    // Makes it visible and brings it to the front; returns at once.
    virtual void showResult() = 0;
};

} // namespace yorsabat::results
