/*
 * Implements the German dictionary order and the case folding that the station list's SQL uses.
 * compareUtf8 walks both UTF-8 texts with PrimaryWalker, which decodes code points with
 * nextCodePoint and maps each to one or two base letters through computePrimary, cached below
 * 0x250. Ties are then broken by compareSecondary and finally by raw bytes. registerWith installs
 * that order as the collation GERMAN and adds kfold on one SQLite connection, so each connection
 * needs its own call before any query names them.
 */
#include "GermanText.h"

#include <QChar>
#include <array>
#include <sqlite3.h>
#include <string>

namespace GermanText {

QString foldCase(const QString &text)
{
    return text.toCaseFolded();
}

namespace {

// Primary weight of one code point: at most two lower-case base letters.
struct Primary {
    char32_t c[2];
    int n;
};

// Letters that expand to two base letters, or that have no canonical decomposition, are mapped by
// hand before the general path. For example, "ß" yields s and then s, so "Straße" and "Strasse"
// get the same primary sequence.
Primary computePrimary(char32_t cp)
{
    if (cp == 0x00DF || cp == 0x1E9E) // ß, ẞ
        return { { U's', U's' }, 2 };
    if (cp == 0x00E6 || cp == 0x00C6) // æ
        return { { U'a', U'e' }, 2 };
    if (cp == 0x0153 || cp == 0x0152) // œ
        return { { U'o', U'e' }, 2 };
    if (cp == 0x00F8 || cp == 0x00D8) // ø has no decomposition
        return { { U'o', 0 }, 1 };
    if (cp == 0x0142 || cp == 0x0141) // ł
        return { { U'l', 0 }, 1 };
    if (cp == 0x0111 || cp == 0x0110) // đ
        return { { U'd', 0 }, 1 };
    // Every other code point is folded first. Each canonical decomposition step then takes the
    // first code point of the expansion and folds it again, at most four times. For example, "Ö"
    // folds to "ö", which decomposes to "o" plus a combining mark and ends as "o".
    char32_t base = QChar::toCaseFolded(cp);
    // Strip accents: follow canonical decompositions down to the base letter.
    for (int guard = 0; guard < 4; ++guard) {
        if (QChar::decompositionTag(base) != QChar::Canonical)
            break;
        const QString d = QChar::decomposition(base);
        if (d.isEmpty())
            break;
        // A decomposition that starts with a supplementary-plane letter comes back as a surrogate
        // pair, which must be joined before it is folded.
        const char32_t first = d.at(0).isHighSurrogate() && d.size() > 1
                ? QChar::surrogateToUcs4(d.at(0), d.at(1))
                : d.at(0).unicode();
        base = QChar::toCaseFolded(first);
    }
    return { { base, 0 }, 1 };
}

// Weights of Latin-1 and Latin Extended-A/B, computed once; others on demand.
const std::array<Primary, 0x250> &primaryTable()
{
    // The lambda runs once, on first use; C++ initialises function-local statics once even under
    // concurrent first calls.
    static const std::array<Primary, 0x250> table = [] {
        std::array<Primary, 0x250> t {};
        for (char32_t cp = 0; cp < 0x250; ++cp)
            t[cp] = computePrimary(cp);
        return t;
    }();
    return table;
}

// Decodes one code point; malformed bytes count as themselves so that any byte
// sequence still has a total order.
char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end)
{
    // ASCII bytes pass straight through. A lead byte fixes how many continuation bytes follow and
    // supplies the high bits: 0xC3 0xB6 gives (0x03 << 6) | 0x36 = 0xF6.
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int extra = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else {
        // A bad byte becomes a value from 0xDC80 to 0xDCFF, which is the low-surrogate range that
        // well-formed UTF-8 never encodes. Only this one byte is consumed.
        return 0xDC00 + b; // lone continuation or invalid lead byte
    }
    // A sequence cut short by the end of the text also counts as one bad byte, and p has moved
    // past the lead byte only.
    if (end - p < extra)
        return 0xDC00 + b;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xDC00 + b;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return cp;
}

// Walks a UTF-8 text as a sequence of primary weights.
class PrimaryWalker {
public:
    PrimaryWalker(const char *text, int length)
        : m_p(reinterpret_cast<const unsigned char *>(text))
        , m_end(m_p + length)
    {
    }

    // Next weight, or 0 at the end.
    char32_t next()
    {
        // The second base letter of a two-letter weight such as "ß" is returned by the call after
        // the first.
        if (m_pending) {
            const char32_t c = m_pending;
            m_pending = 0;
            return c;
        }
        if (m_p >= m_end)
            return 0;
        // ASCII skips both decoding and the table: A to Z fold by adding 32, and every other byte
        // is its own weight, which is what the table would give anyway.
        if (*m_p < 0x80) {
            const unsigned char b = *m_p++;
            return (b >= 'A' && b <= 'Z') ? char32_t(b + 32) : char32_t(b);
        }
        const char32_t cp = nextCodePoint(m_p, m_end);
        // Code points at or above 0x250 are computed again on every visit; they are never cached.
        const Primary w = cp < 0x250 ? primaryTable()[cp] : computePrimary(cp);
        if (w.n == 2)
            m_pending = w.c[1];
        return w.c[0];
    }

private:
    const unsigned char *m_p;
    const unsigned char *m_end;
    char32_t m_pending = 0;
};

// Runs only when the primary sequences are equal. Both sides are case-folded, so case plays no
// part here. For "Muller" against "Müller", u (0x75) meets ü (0xFC) and the result is -1. When one
// text has code points left over, it sorts later.
int compareSecondary(const char *a, int aLength, const char *b, int bLength)
{
    // Accents: compare case-folded code points ("Muller" before "Müller").
    auto pa = reinterpret_cast<const unsigned char *>(a);
    auto pb = reinterpret_cast<const unsigned char *>(b);
    const auto ea = pa + aLength;
    const auto eb = pb + bLength;
    while (pa < ea && pb < eb) {
        const char32_t ca = QChar::toCaseFolded(nextCodePoint(pa, ea));
        const char32_t cb = QChar::toCaseFolded(nextCodePoint(pb, eb));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (pa < ea)
        return 1;
    if (pb < eb)
        return -1;
    return 0;
}

// SQLite calls this for every comparison made under COLLATE GERMAN; the user-data pointer is not
// used.
int collationCallback(void *, int aLength, const void *a, int bLength, const void *b)
{
    return compareUtf8(
            static_cast<const char *>(a), aLength, static_cast<const char *>(b), bLength);
}

void kfoldCallback(sqlite3_context *context, int, sqlite3_value **argv)
{
    // Null stays Null, so instr() on the result is Null as well and the row is not selected.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = sqlite3_value_text(argv[0]);
    const int length = sqlite3_value_bytes(argv[0]);
    // One buffer per thread is reused across rows. SQLITE_TRANSIENT below makes SQLite copy the
    // result, so the next call may overwrite the buffer.
    thread_local std::string buffer;
    buffer.assign(reinterpret_cast<const char *>(text), size_t(length));
    bool ascii = true;
    for (char &ch : buffer) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch + 32);
    }
    // Any byte at or above 0x80 discards the ASCII lowering and folds the whole original text
    // through QString. This is the same folding that foldCase applies to the search term, so both
    // sides of instr() agree.
    if (!ascii) {
        const QByteArray folded = QString::fromUtf8(reinterpret_cast<const char *>(text), length)
                                          .toCaseFolded()
                                          .toUtf8();
        buffer.assign(folded.constData(), size_t(folded.size()));
    }
    sqlite3_result_text(context, buffer.data(), int(buffer.size()), SQLITE_TRANSIENT);
}

} // namespace

// There are three stages, and each is consulted only when the one before finds no difference:
// primary weights, then accents, then raw bytes. The raw bytes separate case, so "ABC" (0x41)
// sorts before "abc" (0x61), and finally length.
int compareUtf8(const char *a, int aLength, const char *b, int bLength)
{
    PrimaryWalker wa(a, aLength);
    PrimaryWalker wb(b, bLength);
    for (;;) {
        const char32_t ca = wa.next();
        const char32_t cb = wb.next();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both walkers reached their end together, so the primary sequences are equal.
        if (ca == 0)
            break;
    }
    if (const int s = compareSecondary(a, aLength, b, bLength))
        return s;
    // When one text is a prefix of the other, the shorter one sorts first.
    const int common = aLength < bLength ? aLength : bLength;
    if (const int c = std::char_traits<char>::compare(a, b, size_t(common)))
        return c < 0 ? -1 : 1;
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

bool registerWith(sqlite3 *db)
{
    // Both are registered for UTF-8, which is the form compareUtf8 and kfold read. kfold is
    // flagged deterministic because the same input always gives the same folded text.
    if (sqlite3_create_collation(db, "GERMAN", SQLITE_UTF8, nullptr, &collationCallback)
            != SQLITE_OK)
        return false;
    return sqlite3_create_function(db, "kfold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                   &kfoldCallback, nullptr, nullptr)
            == SQLITE_OK;
}

} // namespace GermanText
