#pragma once

#include <QString>

// The e-mail address rule of the notepad and the fault report: one "@", both parts
// non-empty and made of a-z (any case), digits, "_", "-" and ".", neither part starting
// or ending with ".", a domain with a "." whose last piece has 2 or 3 characters, and
// no ".." anywhere.
bool IsValidEmail(const QString &address);
