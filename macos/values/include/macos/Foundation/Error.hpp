#pragma once

#include <stdexcept>
#include <string>

namespace ns {

// A platform error: a domain, a code and a localized description, thrown and logged with "%@".
// A failure the system reported carries its error number, as the platform's underlying error.
class Error : public std::runtime_error {
public:
    Error(std::string domain, long code, const std::string& localizedDescription, int underlyingPOSIXError = 0)
        : std::runtime_error(localizedDescription),
          domain_(std::move(domain)),
          code_(code),
          underlyingPOSIXError_(underlyingPOSIXError) {}

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    std::string localizedDescription() const { return what(); }
    // The system's error number (errno) behind the failure; 0 when the failure is not the system's
    // (a file refused for its kind or size, say).
    int underlyingPOSIXError() const { return underlyingPOSIXError_; }

private:
    std::string domain_;
    long code_;
    int underlyingPOSIXError_;
};

// The Cocoa error domain's file codes used here.
namespace CocoaError {
inline constexpr long fileNoSuchFile = 4;
inline constexpr long fileReadUnknown = 256;
inline constexpr long fileReadNoPermission = 257;
inline constexpr long fileReadTooLarge = 263;
inline constexpr long fileWriteUnknown = 512;
inline constexpr long fileWriteNoPermission = 513;
inline constexpr long fileWriteFileExists = 516;
inline constexpr long fileWriteOutOfSpace = 640;
inline constexpr long fileWriteVolumeReadOnly = 642;
inline constexpr long coderReadCorrupt = 4864;
inline constexpr long coderValueNotFound = 4865;
}  // namespace CocoaError

inline constexpr const char* cocoaErrorDomain = "NSCocoaErrorDomain";

}  // namespace ns
