/*
 * Lets the user type or paste a YouTube link or video id and passes the id found to the overlay
 * controller. The field's changes flow into `m_urlText`, which decides whether the button is
 * enabled and is what `submit` reads. The button, the Return key and the Ctrl shortcuts all end in
 * `submit`, which either closes the sheet and shows the prompt or turns on the invalid state. That
 * state shows a label and drives an animation that calls `restyle` on each step to fade the
 * field's border.
 */
#include "app/ui/youtube/YouTubeURLInputSheet.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/youtube/YouTubeCardButton.h"
#include "app/ui/youtube/YouTubeImportOverlayController.h"
#include "app/ui/youtube/YouTubeVideoMetadata.h"
#include "core/util/Localized.h"

#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

QColor youTubeSheetRed(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor::fromRgbF(1.0f, 0.27f, 0.23f) : QColor::fromRgbF(1.0f, 0.23f, 0.19f);
}

// The application's accent purple (the brand purple): the header's colour.
const QColor& youTubeSheetAccentPurple() { return brandPurple(); }

// Covers tabs and all Unicode space separators, including the no-break space, but not line breaks.
bool youTubeSheetTrimmable(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Blends each channel in a straight line, alpha included: `t` 0 gives `from` and 1 gives `to`.
// From alpha 0.1 to 0.5, a `t` of 0.5 gives 0.3.
QColor youTubeSheetMix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t), float(from.blueF() + (to.blueF() - from.blueF()) * t),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

void youTubeSheetColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

// Moves two indexes inwards and copies once. For two spaces, "abc" and a tab, `start` stops at 2
// and `end` at 5, so three characters are taken. Blank text makes the indexes meet and gives an
// empty string.
QString YouTubeURLInputSheet::trimmedSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && youTubeSheetTrimmable(text.at(start)))
        ++start;
    while (end > start && youTubeSheetTrimmable(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The controller is held by reference and must outlive the sheet, while the clipboard may be null
// and then counts as empty.
YouTubeURLInputSheet::YouTubeURLInputSheet(
    YouTubeImportOverlayController& overlay, QClipboard* clipboard, QWidget* parent)
    : QDialog(parent)
    , m_overlay(overlay)
    , m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("youtube.sheet"));
    setWindowTitle(localized("youtube.label_transcript", "YouTube Transcript"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    m_headerIcon = new QLabel(this);
    m_headerIcon->setFixedSize(17, 17);
    header->addWidget(m_headerIcon);
    m_header = new QLabel(localized("youtube.label_transcript", "YouTube Transcript"), this);
    m_header->setObjectName(QStringLiteral("youtube.sheet.header"));
    m_header->setFont(uiFont(14, QFont::DemiBold));
    header->addWidget(m_header);
    header->addStretch();
    m_close = new YouTubeCardButton(this);
    m_close->setObjectName(QStringLiteral("youtube.sheet.close"));
    m_close->setFixedSize(24, 24);
    m_close->setCircle(true);
    m_close->setSymbol(QStringLiteral("xmark"), 11);
    m_close->setAccessibleName(QStringLiteral("Close"));
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    column->addLayout(header);

    auto* input = new QHBoxLayout();
    input->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("youtube.sheet.field"));
    m_field->setPlaceholderText(localized("youtube.textfield_paste_url", "Paste YouTube URL..."));
    m_field->setFont(uiFont(14));
    // The handler uses `m_transcribe`, which is created further down, so the field's text must not
    // be changed before that button exists.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_urlText = text;
        m_transcribe->setEnabled(canSubmit());
    });
    connect(m_field, &QLineEdit::returnPressed, this, &YouTubeURLInputSheet::submit);
    input->addWidget(m_field, 1);
    m_paste = new YouTubeCardButton(this);
    m_paste->setObjectName(QStringLiteral("youtube.sheet.paste"));
    m_paste->setFixedSize(32, 32);
    m_paste->setCornerRadius(6);
    m_paste->setSymbol(QStringLiteral("doc.on.clipboard"), 15);
    m_paste->setToolTip(QStringLiteral("Paste from clipboard"));
    m_paste->setAccessibleName(QStringLiteral("Paste from clipboard"));
    connect(m_paste, &QAbstractButton::clicked, this, &YouTubeURLInputSheet::pasteFromClipboard);
    input->addWidget(m_paste);
    column->addLayout(input);

    m_invalidLabel = new QLabel(localized("youtube.label_invalid_url", "Not a valid YouTube URL"), this);
    m_invalidLabel->setObjectName(QStringLiteral("youtube.sheet.invalid"));
    m_invalidLabel->setFont(uiFont(11));
    m_invalidLabel->hide();
    column->addWidget(m_invalidLabel);

    auto* footer = new QHBoxLayout();
    m_hint = new QLabel(localized("youtube.label_url_hint", "Supports youtube.com, youtu.be, or a video ID"), this);
    m_hint->setFont(uiFont(11));
    footer->addWidget(m_hint);
    footer->addStretch();
    m_transcribe = new QPushButton(localized("youtube.button_transcribe", "Transcribe"), this);
    m_transcribe->setObjectName(QStringLiteral("youtube.sheet.transcribe"));
    m_transcribe->setFont(uiFont(13, QFont::Medium));
    // Push buttons in a QDialog are auto-default, so Return in the field would click this one as
    // well as emit `returnPressed`, and `submit` would run twice.
    m_transcribe->setAutoDefault(false);
    m_transcribe->setCursor(Qt::PointingHandCursor);
    m_transcribe->setEnabled(false);
    connect(m_transcribe, &QPushButton::clicked, this, &YouTubeURLInputSheet::submit);
    footer->addWidget(m_transcribe);
    column->addLayout(footer);

    // Qt treats Return and the keypad's Enter as different keys, so each needs its own shortcut.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::ControlModifier | Qt::Key_Return), QKeySequence(Qt::ControlModifier | Qt::Key_Enter) }) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (canSubmit())
                submit();
        });
    }

    m_invalidAnimation = new QVariantAnimation(this);
    m_invalidAnimation->setDuration(200);
    m_invalidAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The progress is kept in a member so that a theme change in the middle of the fade draws the
    // border at its current step.
    connect(m_invalidAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_invalidProgress = value.toReal();
        restyle();
    });

    restyle();
    connect(&Theme::shared(), &Theme::changed, this, &YouTubeURLInputSheet::restyle);
}

void YouTubeURLInputSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event arrives each time the sheet is shown again. Only the first one reads the
    // clipboard, so later ones don't overwrite what the user typed.
    if (m_opened)
        return;
    m_opened = true;
    m_field->setFocus();
    const QString text = m_clipboard ? m_clipboard->text() : QString();
    if (!text.isEmpty())
        setUrlText(text);
}

void YouTubeURLInputSheet::setUrlText(const QString& text)
{
    m_urlText = text;
    // `setText` moves the cursor and clears the undo history, so it is skipped when the field
    // already has this text. When it does run, `textChanged` writes `m_urlText` again from the
    // field.
    if (m_field->text() != text)
        m_field->setText(text);
    m_transcribe->setEnabled(canSubmit());
}

bool YouTubeURLInputSheet::canSubmit() const { return !trimmedSpaces(m_urlText).isEmpty(); }

void YouTubeURLInputSheet::pasteFromClipboard()
{
    // An empty clipboard, or one without text, leaves the field as it is instead of clearing it.
    const QString text = m_clipboard ? m_clipboard->text() : QString();
    if (!text.isEmpty())
        setUrlText(text);
}

void YouTubeURLInputSheet::submit()
{
    const QString trimmed = trimmedSpaces(m_urlText);
    // Return in the field gets here even while the button is disabled, so blank text has to be
    // turned away again.
    if (trimmed.isEmpty())
        return;
    if (const std::optional<QString> id = YouTubeVideoMetadata::extractVideoId(trimmed, m_overlay.sites())) {
        setInvalid(false);
        // The sheet is closed before the prompt is shown. The `true` passed next asks for the
        // transcription to start without another click.
        accept();
        m_overlay.show(*id, true);
        return;
    }
    // The sheet stays open with its text for correction. Typing does not clear the message; it
    // goes away with the next submit that finds an id.
    setInvalid(true);
}

void YouTubeURLInputSheet::setInvalid(bool invalid)
{
    if (invalid == m_isInvalid)
        return;
    m_isInvalid = invalid;
    m_invalidLabel->setVisible(invalid);
    m_invalidAnimation->stop();
    // Starts from where the last fade stopped, so a change of direction does not jump: if it is
    // reversed at 0.4, it runs from 0.4 back to 0. The label has no fade and switches at once.
    m_invalidAnimation->setStartValue(m_invalidProgress);
    m_invalidAnimation->setEndValue(invalid ? 1.0 : 0.0);
    m_invalidAnimation->start();
}

// Runs for theme changes and for each animation step, and reads only the theme and
// `m_invalidProgress`, so it can be called at any time once the widgets exist.
void YouTubeURLInputSheet::restyle()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor red = youTubeSheetRed(scheme);
    m_headerIcon->setPixmap(IconRegistry::pixmap(
        QStringLiteral("play.rectangle.fill"), youTubeSheetAccentPurple(), 17, devicePixelRatioF()));
    youTubeSheetColor(m_header, youTubeSheetAccentPurple());
    m_close->setForeground(secondaryLabel(scheme));
    m_close->setFill(withOpacity(primary, 0.06));
    m_paste->setForeground(secondaryLabel(scheme));
    m_paste->setFill(withOpacity(primary, 0.06));
    // The border goes from a faint label colour to a half-opaque red as the progress rises from 0
    // to 1.
    const QColor border = youTubeSheetMix(withOpacity(primary, 0.1), withOpacity(red, 0.5), m_invalidProgress);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; "
                                          "padding: 9px; color: %3; }")
                               .arg(withOpacity(primary, 0.04).name(QColor::HexArgb), border.name(QColor::HexArgb),
                                   primary.name(QColor::HexArgb)));
    youTubeSheetColor(m_invalidLabel, red);
    youTubeSheetColor(m_hint, withOpacity(primary, 0.3));
    const QColor blue = systemBlue(scheme);
    // The disabled colours are part of the style sheet, so `setEnabled` alone switches the look
    // and no restyle is needed.
    m_transcribe->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                       "padding: 6px 14px; } QPushButton:pressed { background: %2; } "
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(blue.name(), blue.darker(115).name(), withOpacity(primary, 0.08).name(QColor::HexArgb),
                withOpacity(primary, 0.3).name(QColor::HexArgb)));
}

} // namespace corvane
