#include "core/util/SearchLowercase.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace corvane {

namespace {

bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString SearchLowercase::of(const QString& text)
{
    // ASCII is already composed and lowers one letter at a time.
    if (isAscii(text))
        return text.toLower();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.normalized(QString::NormalizationForm_C).toLower();
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text.normalized(QString::NormalizationForm_C).toLower();
    // The root locale: no Turkish or Lithuanian special rules, but the
    // context rules (a final sigma) hold.
    composed.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

const QString& SearchLowercase::get(const QString& text) const
{
    // The same shared buffer is the same text; a copy read again from the
    // store compares equal and is taken over.
    // The buffer is compared, not taken again, when it is the same: taking
    // it writes to it, and a search asks every note.
    if (m_valid && text.size() == m_source.size() && text.constData() == m_source.constData())
        return m_lowered;
    if (!m_valid || text.size() != m_source.size() || text != m_source) {
        m_lowered = of(text);
        m_valid = true;
    }
    m_source = text;
    return m_lowered;
}

} // namespace corvane
