#pragma once

#include <QString>
#include <functional>

// Every message box of the program goes through MsgBox, with the classic style codes:
// 16 critical, 48 exclamation, 64 information (each with an OK button) and 36 a
// Yes/No question. It returns 1 for OK, 6 for Yes and 7 for No.
//
// Tests install a handler that records the box and answers it instead of blocking.
namespace MessageBox {

inline constexpr int kCritical = 16;
inline constexpr int kExclamation = 48;
inline constexpr int kInformation = 64;
inline constexpr int kYesNoQuestion = 36;

inline constexpr int kOk = 1;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;

struct Request {
    QString text;
    int buttons = 0;
    QString title;
    // A technical detail (an error code) shown below the text, smaller.
    QString detail;
};

using Handler = std::function<int(const Request &)>;

// Replaces the handler (an empty one restores the real dialog); returns the old one.
Handler setHandler(Handler handler);

} // namespace MessageBox

int MsgBox(const QString &text, int buttons, const QString &title, const QString &detail = {});
