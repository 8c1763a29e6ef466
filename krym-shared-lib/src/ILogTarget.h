#pragma once
// The log interface that the security module layer reports through. The layer
// does not depend on the GUI toolkit; the application object implements this
// interface and forwards every record to the program's log.
#include <string>

namespace halvor {

// Levels used by the module layer: 10 detail, 30 information, 40 a failure,
// 50 an error.
enum LogLevel { LOG_DETAIL = 10, LOG_INFO = 30, LOG_FAILURE = 40, LOG_ERROR = 50 };

class ILogTarget {
public:
    // printf-style: formats the text, then hands it to the plain operation
    // (implementations use halvor::vLogFormatted, LogFormat.h).
    virtual void log(int level, const char* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;
    // A finished text, written as it stands (a '%' in it is not a directive).
    virtual void log(int level, const std::string& text) = 0;

protected:
    // Never deleted through this interface.
    ~ILogTarget() = default;
};

} // namespace halvor
