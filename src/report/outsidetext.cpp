#include "outsidetext.h"

#include <QDir>

OutsideText OutsideText::workingFolder()
{
    return OutsideText(QDir::currentPath());
}

bool OutsideText::isWord(const QString &word) const
{
    return m_text.compare(word, Qt::CaseInsensitive) == 0;
}

OutsideText OutsideText::shortened() const
{
    const int limit = 64;
    return OutsideText(m_text.size() > limit ? m_text.left(limit) + QChar(0x2026) : m_text);
}

OutsideText OutsideText::withLineBreaksAs(const QString &separator) const
{
    return OutsideText(QString(m_text).replace('\n', separator));
}

// Control characters would start lines of their own in the log, or move a terminal's cursor;
// format characters (a right-to-left override, a zero-width space) and the other characters that
// are not printable reorder or hide what a reader sees. A character outside the first plane
// comes as two halves of a surrogate pair and is one character, printed as it is.
static QString escapeOf(uint code)
{
    if (code == '\n')
        return "\\n";
    if (code == '\t')
        return "\\t";
    if (code == '\r')
        return "\\r";
    if (QChar::category(code) == QChar::Other_Control || code == QChar::LineSeparator
        || code == QChar::ParagraphSeparator)
        return QString("\\x%1").arg(code, 2, 16, QChar('0'));
    if (!QChar::isPrint(code))
        return "\\u{" + QString::number(code, 16).toUpper().rightJustified(4, '0') + "}";
    return QString();
}

QString OutsideText::escaped() const
{
    QString result;
    for (int i = 0; i < m_text.size(); ++i) {
        const bool pair = m_text.at(i).isHighSurrogate() && i + 1 < m_text.size()
            && m_text.at(i + 1).isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(m_text.at(i), m_text.at(i + 1))
                               : m_text.at(i).unicode();
        const QString escape = escapeOf(code);
        result += escape.isEmpty() ? m_text.mid(i, pair ? 2 : 1) : escape;
        i += pair ? 1 : 0;
    }
    return result;
}
