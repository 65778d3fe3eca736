#pragma once
// The platform's base error and the silent abort. Every error a user may see is a
// PlatformError (its text is shown in the error box); Abort is the silent cancellation that
// the handler guard swallows.
#include <QString>
#include <exception>
#include <string>

namespace plat {

class PlatformError : public std::exception {
public:
    explicit PlatformError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString text_;
    std::string utf8_;
};

// Thrown by record-event handlers (and refusals) to stop an operation without a message.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace plat
