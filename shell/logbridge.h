#pragma once
// The bridge from the security module layer's halvor::ILogTarget to the
// program's log. The application object implements the interface by deriving
// from LogBridge; a LogBridge of its own serves where there is none.
#include <string>

#include "ILogTarget.h"

namespace veltaris {

// The trace mask of level-10 records; enable it with WXTRACE=crypto.
inline const char* const kCryptoTraceMask = "crypto";

class LogBridge : public halvor::ILogTarget {
public:
    // halvor::vLogFormatted (LogFormat.h): texts of 1 to 2047 characters go
    // on to the plain operation; empty, failed or longer ones are replaced by
    // "log printbuf too small." at level 50.
    void log(int level, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    // Logs the UTF-8 text through the toolkit at the level that the module
    // layer's level maps to: 10 trace (mask "crypto"), 30 and any level above
    // 30 other than 40 and 50 info, 40 warning, 50 error; any other level
    // below 30 drops the text.
    void log(int level, const std::string& text) override;
    virtual ~LogBridge() = default;
};

} // namespace veltaris
