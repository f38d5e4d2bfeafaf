#ifndef OUTSIDETEXT_H
#define OUTSIDETEXT_H

#include <QString>
#include <QtGlobal>

// A text that comes from outside the program: a path, a mount point, a user's or a process's
// name, an argument of the command line, a database's text, SQLite's or the kernel's message. It
// leaves only escaped, so that a line break in it cannot forge a log entry and an escape sequence
// cannot move a terminal's cursor.
class OutsideText
{
public:
    OutsideText() = default;
    explicit OutsideText(const QString &text) : m_text(text) { }

    // The folder the run works in, as the kernel names it.
    static OutsideText workingFolder();

    bool isEmpty() const { return m_text.isEmpty(); }
    // Whether it is the given word, in any letter case.
    bool isWord(const QString &word) const;
    // The same text cut to 64 characters, with an ellipsis where it was longer: a long value
    // would drown the line.
    OutsideText shortened() const;
    // The same text with each line break replaced by the separator.
    OutsideText withLineBreaksAs(const QString &separator) const;
    // Control and format characters, and the other characters that are not printable, as escapes.
    QString escaped() const;

private:
    QString m_text;
};

// The pieces of a line: the program's own words as they are, outside text escaped.
inline QString piece(const QString &own)
{
    return own;
}

inline QString piece(const char *own)
{
    return QString(own);
}

inline QString piece(const OutsideText &outside)
{
    return outside.escaped();
}

inline QString piece(int number)
{
    return QString::number(number);
}

inline QString piece(qint64 number)
{
    return QString::number(number);
}

// A line composed in one step: each %N takes its piece, and no piece's text is read for
// placeholders, so that an outside "%1" stays as it is.
template <typename... Pieces> QString compose(const QString &pattern, const Pieces &...pieces)
{
    return pattern.arg(piece(pieces)...);
}

#endif
