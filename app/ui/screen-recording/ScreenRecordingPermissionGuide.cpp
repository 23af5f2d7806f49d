/*
 * Builds the guide's widgets once and from then on changes only their texts, visibility and
 * colours. `apply` stores the new inputs, sets each text that depends on them and ends in
 * `restyle`, which reads the stored kind to choose the header icon. A theme change enters at
 * `restyle` alone, so the texts stay as they were. The steps are painted by a class private to
 * this file, which is why the member list holds plain widgets that are cast back here.
 */
#include "app/ui/screen-recording/ScreenRecordingPermissionGuide.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Font sizes for `uiFont`, then lengths in logical pixels. A step's text column begins at 22 + 10
// = 32 from the left.
constexpr qreal guideCalloutSize = 12;
constexpr qreal guideCaptionSize = 11;
constexpr int guideBadgeSide = 22;
constexpr int guideStepSpacing = 10;

// One numbered step, painted as one piece so a screen reader reads the
// number and its text together.
class GuideStep final : public QWidget {
public:
    GuideStep(int number, QWidget* parent)
        : QWidget(parent)
        , m_number(number)
    {
        // Agrees with the `hasHeightForWidth` override, so a layout asks for the height at the
        // width it gives and wrapped text gets its rows.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setText(const QString& text)
    {
        // `apply` sets the steps' texts on each refresh; an unchanged one stops here and costs no
        // new layout or repaint.
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(QString::number(m_number) + QStringLiteral(", ") + text);
        // The height depends on the text, so the layout has to ask again; `update` alone would
        // repaint at the old height.
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    // Has to measure with the font and column width that `paintEvent` draws with, or the last row
    // is cut off. The 3 is the gap above the text there. At width 320 the column is 288: text 45
    // high gives 48, while a single row 15 high gives 18 and is raised to the badge's 22.
    int heightForWidth(int width) const override
    {
        // Below a width of 32 the column would be negative, so it is held at 1. The 100000 is just
        // a height that leaves the wrapping room to grow.
        const QRect text = QFontMetrics(uiFont(guideCalloutSize))
                               .boundingRect(QRect(0, 0, std::max(1, textWidth(width)), 100000),
                                   Qt::TextWordWrap, m_text);
        return std::max(guideBadgeSide, text.height() + 3);
    }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    // Three badges wide and one high, far below the hint, so a narrow window can squeeze the step
    // and let its text wrap more.
    QSize minimumSizeHint() const override { return QSize(guideBadgeSide * 3, guideBadgeSide); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme scheme = Theme::shared().colorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primaryLabel(scheme), 0.08));
        const QRectF badge(0, 0, guideBadgeSide, guideBadgeSide);
        painter.drawEllipse(badge);
        // Text is drawn with the pen, which was switched off so that the badge has no outline. The
        // step's own text further down keeps this colour.
        painter.setPen(primaryLabel(scheme));
        painter.setFont(uiFont(guideCaptionSize, QFont::DemiBold));
        painter.drawText(badge, Qt::AlignCenter, QString::number(m_number));
        painter.setFont(uiFont(guideCalloutSize));
        painter.drawText(QRect(guideBadgeSide + guideStepSpacing, 3, textWidth(width()), height() - 3),
            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
    }

private:
    // What is left beside the badge and the gap. Negative for widths under 32, which the measuring
    // code has to allow for.
    static int textWidth(int width) { return width - guideBadgeSide - guideStepSpacing; }

    int m_number;
    QString m_text;
};

// Its colour follows the appearance, in `restyle`.
QLabel* guideLabel(qreal size, QFont::Weight weight, QWidget* parent)
{
    QLabel* label = plainTextLabel(QString(), size, weight, primaryLabel(currentColorScheme()), parent);
    label->setWordWrap(true);
    return label;
}

// Edits a copy of the label's palette, so only the text colour changes and its other roles stay.
void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The text of a key whose value holds one "%@" for the app's name.
QString withAppName(const char* key, const char* english, const QString& appName)
{
    return fillPlaceholders(localizedKey(key, english), { appName });
}

} // namespace

// The column is filled in the order that `shownTexts` and `shownButtons` report, so a row moved
// here has to move there too.
ScreenRecordingPermissionGuide::ScreenRecordingPermissionGuide(const Inputs& inputs, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("screenRecording.permissionGuide"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(16, 16);
    m_title = guideLabel(13, QFont::DemiBold, this);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("screenRecording.permissionGuide.dismiss"));
    m_close->setFlat(true);
    m_close->setFixedSize(20, 20);
    m_close->setIconSize(QSize(12, 12));
    // The button shows only an icon, which `restyle` sets, so this name is what a screen reader
    // has to go by.
    m_close->setAccessibleName(localizedKey("screen_recording.dismiss", "Dismiss"));
    m_close->setToolTip(m_close->accessibleName());
    m_close->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    header->addWidget(m_title, 1, Qt::AlignTop);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    // This text is the same for both kinds of access, so it is set once here and `apply` leaves it
    // alone.
    m_areaReady = guideLabel(guideCalloutSize, QFont::Normal, this);
    m_areaReady->setText(localizedKey("screen_recording.permission_area_ready",
        "Your area is chosen. Corvane needs one more thing before it can record it."));
    column->addWidget(m_areaReady);

    // `apply` fills entries 0 to 2 of the list by index, so this loop has to make at least three
    // steps.
    for (int number = 1; number <= 3; ++number) {
        auto* step = new GuideStep(number, this);
        step->setObjectName(QStringLiteral("screenRecording.permissionGuide.step%1").arg(number));
        m_steps << step;
        column->addWidget(step);
    }

    // Icon and text share one parent so that a single `setVisible` in `apply` shows or hides both,
    // and the hidden row takes no room in the column.
    m_warning = new QWidget(this);
    auto* warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    m_warningIcon = new QLabel(m_warning);
    m_warningIcon->setFixedSize(14, 14);
    m_warningText = guideLabel(guideCalloutSize, QFont::Normal, m_warning);
    warningRow->addWidget(m_warningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(m_warningText, 1);
    column->addWidget(m_warning);

    m_reopenNote = guideLabel(guideCaptionSize, QFont::Normal, this);
    column->addWidget(m_reopenNote);

    m_settings = new QPushButton(this);
    m_settings->setObjectName(QStringLiteral("screenRecording.permissionGuide.openSettings"));
    m_primary = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::primaryAction,
        localizedKey("screen_recording.permission_check_continue", "Check Again and Continue"), this);
    m_primary->setObjectName(QStringLiteral("screenRecording.permissionGuide.checkAndContinue"));
    m_withoutMicrophone
        = new QPushButton(localizedKey("screen_recording.without_microphone", "Record Without Microphone"), this);
    m_withoutMicrophone->setObjectName(QStringLiteral("screenRecording.permissionGuide.withoutMicrophone"));
    // The cast gives the braced list a single element type; without it the loop would not compile.
    for (QPushButton* button : { m_settings, static_cast<QPushButton*>(m_primary), m_withoutMicrophone })
        column->addWidget(button, 0, Qt::AlignLeft);

    // The closures are read when pressed, so a later `apply` needs no reconnecting.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_inputs.dismiss)
            m_inputs.dismiss();
    });
    connect(m_settings, &QPushButton::clicked, this, [this] {
        if (m_inputs.openSettings)
            m_inputs.openSettings();
    });
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_inputs.checkAccessAndContinue)
            m_inputs.checkAccessAndContinue();
    });
    connect(m_withoutMicrophone, &QPushButton::clicked, this, [this] {
        if (m_inputs.recordWithoutMicrophone)
            m_inputs.recordWithoutMicrophone();
    });
    // Return presses the primary button wherever the keyboard is in the window.
    for (const QKeySequence& key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        // Qt reports the main key and the keypad's as different keys, so each gets its own
        // shortcut. Both go through `click`, which does nothing while the button is disabled.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_primary, &QPushButton::click);
    }

    connect(&Theme::shared(), &Theme::changed, this, &ScreenRecordingPermissionGuide::restyle);
    // Comes last because it writes to the widgets made above; it also gives them their first icons
    // and colours.
    apply(inputs);
}

// Replaces all inputs at once; nothing from the previous call is merged in. They are stored before
// anything else because `restyle`, at the end, reads the kind from the member.
void ScreenRecordingPermissionGuide::apply(const Inputs& inputs)
{
    m_inputs = inputs;
    const bool screen = inputs.kind == ScreenRecordingPermissionKind::screen;
    m_title->setText(screen ? localizedKey("screen_recording.permission_screen_title", "Screen Recording Unavailable")
                            : localizedKey("screen_recording.permission_microphone_title", "Microphone Unavailable"));
    // The desktop's own prompt was refused or closed: the way on is to share
    // when it asks again, not another session.
    const bool prompt = screen && inputs.desktopPrompt;
    // The cast holds because the constructor puts nothing but `GuideStep` objects in the list.
    // There are three cases here: a refused prompt, a screen without a prompt, and the microphone,
    // for which `desktopPrompt` is ignored.
    static_cast<GuideStep*>(m_steps[0])
        ->setText(prompt ? withAppName("screen_recording.permission_prompt_step",
                               "The screen was not shared: the desktop's sharing prompt was refused or closed, "
                               "so %@ recorded nothing.",
                               inputs.appName)
                : screen ? localizedKey("screen_recording.permission_screen_step",
                               "Make sure you are in an X11 session whose screen can be read. Wayland "
                               "sessions and remote desktops without X11 cannot be recorded.")
                         : localizedKey("screen_recording.permission_microphone_step",
                               "Connect a microphone and check that the sound server (PulseAudio or PipeWire) "
                               "is running and the microphone is not muted in the sound settings."));
    // Only the prompt case has a second step of its own; an unreadable screen and a microphone
    // share the other text.
    static_cast<GuideStep*>(m_steps[1])
        ->setText(prompt ? localizedKey("screen_recording.permission_prompt_share_step",
                               "When the desktop asks again, choose the screen and Share. It asks once: the "
                               "choice is kept for the next recordings.")
                         : withAppName("screen_recording.permission_enable_app",
                               "Make sure nothing else keeps the device from %@, such as another program using "
                               "it alone.",
                               inputs.appName));
    // Quotes the label of the primary button, which has a separate key, so the two have to be
    // changed and translated together.
    static_cast<GuideStep*>(m_steps[2])
        ->setText(localizedKey(
            "screen_recording.permission_return_step", "Come back here and choose Check Again and Continue."));
    m_warningText->setText(withAppName("screen_recording.permission_still_disabled",
        "%@ still cannot use it. Check the steps above, then try again.", inputs.appName));
    m_warning->setVisible(inputs.accessStillDisabled);
    m_reopenNote->setText(withAppName("screen_recording.permission_reopen_note",
        "If you changed your session or sound setup, %@ may need to be opened again.", inputs.appName));
    m_settings->setText(screen ? localizedKey("screen_recording.open_screen_settings", "What to Check for the Screen")
                               : localizedKey("screen_recording.open_microphone_settings",
                                   "What to Check for the Microphone"));
    // A recording can go on without sound but not without a picture, so this way on is offered for
    // the microphone alone.
    m_withoutMicrophone->setVisible(!screen);
    restyle();
}

// Icons are rendered in a fixed colour, so a new scheme needs new ones, and so does a new kind,
// which changes the header's symbol. Pixmaps are made at the widget's current pixel ratio.
void ScreenRecordingPermissionGuide::restyle()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    const bool screen = m_inputs.kind == ScreenRecordingPermissionKind::screen;
    m_icon->setPixmap(IconRegistry::pixmap(screen ? QStringLiteral("rectangle.dashed") : QStringLiteral("mic.fill"),
        primary, 16, devicePixelRatioF()));
    m_close->setIcon(IconRegistry::icon(QStringLiteral("xmark"), secondary));
    m_warningIcon->setPixmap(IconRegistry::pixmap(
        QStringLiteral("exclamationmark.triangle.fill"), systemOrange(scheme), 14, devicePixelRatioF()));
    for (QLabel* label : { m_title, m_warningText })
        setLabelColor(label, primary);
    for (QLabel* label : { m_areaReady, m_reopenNote })
        setLabelColor(label, secondary);
    // The steps look up the scheme while painting, so a repaint is all they need.
    for (QWidget* step : m_steps)
        step->update();
}

QStringList ScreenRecordingPermissionGuide::shownTexts() const
{
    QStringList texts { m_title->text(), m_areaReady->text() };
    for (QWidget* step : m_steps)
        texts << static_cast<GuideStep*>(step)->text();
    // `isHidden` tells whether the row itself was hidden. `isVisible` would also be false while
    // the guide's window is not yet on screen, and the warning would be missed.
    if (!m_warning->isHidden())
        texts << m_warningText->text();
    texts << m_reopenNote->text();
    return texts;
}

// Leaves out the close button, which sits in the header and has its own accessor. Hidden buttons
// are found as in `shownTexts`, so the answer holds before the window is shown.
QList<QPushButton*> ScreenRecordingPermissionGuide::shownButtons() const
{
    QList<QPushButton*> buttons;
    for (QPushButton* button : { m_settings, static_cast<QPushButton*>(m_primary), m_withoutMicrophone })
        if (!button->isHidden())
            buttons << button;
    return buttons;
}

// Defined here because the header only forward declares the button's class, and the conversion to
// `QPushButton*` needs the full one.
QPushButton* ScreenRecordingPermissionGuide::primaryButton() const { return m_primary; }

} // namespace corvane
