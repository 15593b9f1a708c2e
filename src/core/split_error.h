#pragma once

#include <stdexcept>
#include <string>

namespace quirewell {

// Every failure the engine raises. what() is the text the front ends show
// after their own prefix; kind() lets callers and tests tell failures apart
// without parsing that text.
class SplitError : public std::runtime_error {
public:
    enum class Kind {
        FileNotFound,       // nothing exists at the input path
        PasswordProtected,  // the source needs a user password
        Pdf,                // MuPDF could not read, copy or write a document
        FileSystem,         // creating the folder or placing a page file failed
    };

    SplitError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

}  // namespace quirewell
