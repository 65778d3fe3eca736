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
    // A user's sentence (what was not done, why, what to do) with the detail for support after it.
    PlatformError(const QString& sentence, QString detail)
        : text_(sentence + QStringLiteral("\n\n技術資訊: ") + detail), utf8_(text_.toStdString()), detail_(std::move(detail)) {}
    const QString& text() const noexcept { return text_; }
    // The detail alone, for support's own tools; the whole text when there is no sentence.
    const QString& detail() const noexcept { return detail_.isEmpty() ? text_ : detail_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

protected:
    void setDetail(QString detail) { detail_ = std::move(detail); }

private:
    QString text_;
    std::string utf8_;
    QString detail_;
};

// A fault of the program, not of what the user did: said so, with what went wrong after it.
inline PlatformError programFault(QString detail) {
    return PlatformError(QStringLiteral("程式發生內部錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員."), std::move(detail));
}

// Thrown by record-event handlers (and refusals) to stop an operation without a message.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace plat
