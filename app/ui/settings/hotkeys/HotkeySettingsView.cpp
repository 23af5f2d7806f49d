/*
 * Lays out the Keyboard Shortcuts pane and keeps it in step with a view model. The constructor
 * builds every group once, including the warnings and hints that are seldom seen, and wires clicks
 * and menu choices to model calls. The model answers with `changed`, and `refresh()` then rewrites
 * texts, enabled states and visibility from it. State therefore flows one way, from the model to
 * the widgets, and a handler does not touch the widgets itself. Showing or hiding the read-aloud
 * group is also reported to the model, as is the end of the view.
 */
#include "app/ui/settings/hotkeys/HotkeySettingsView.h"

#include "app/readaloud/TTSCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsEnvironment.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/settings/hotkeys/HotkeyChip.h"
#include "app/ui/settings/hotkeys/ScreenRecordingShortcutSettings.h"
#include "core/util/Localized.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::SettingsUI {

namespace {

using Variant = WorkspaceControlButtonStyle::Variant;

// The parts of a row that a caller may need after building it. These are plain pointers: the
// subtitle and chip belong to the row, and the row to whatever it is added to.
struct HotkeyRowParts {
    QWidget* row = nullptr;
    SettingsLabel* subtitle = nullptr;
    HotkeyChip* chip = nullptr;
};

// Symbol, title over subtitle, then the chip and the row's buttons.
HotkeyRowParts hotkeyRow(const QString& symbol, const QString& title, const QString& subtitle,
    std::initializer_list<QWidget*> buttons, const char* name)
{
    // The widgets start without a parent and are adopted by the row as its layout takes them in,
    // including the buttons passed by the caller. The chip is left without text, so the caller has
    // to fill it.
    HotkeyRowParts parts;
    parts.row = new QWidget;
    parts.row->setObjectName(QString::fromLatin1(name));
    auto* line = new QHBoxLayout(parts.row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    line->addWidget(new SettingsSymbol(symbol, 16, QSize(24, 24), SettingsLabel::Tone::primary), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(title, 13, QFont::Normal, SettingsLabel::Tone::primary));
    parts.subtitle = new SettingsLabel(subtitle, 11, QFont::Normal, SettingsLabel::Tone::secondary);
    parts.subtitle->setWordWrap(true);
    texts->addWidget(parts.subtitle);
    // The texts take the spare width, which keeps the chip and buttons at the trailing end.
    line->addLayout(texts, 1);
    parts.chip = new HotkeyChip(12);
    line->addWidget(parts.chip, 0, Qt::AlignVCenter);
    for (QWidget* button : buttons)
        line->addWidget(button, 0, Qt::AlignVCenter);
    return parts;
}

// The button carries a symbol and no text, so the name is given both to assistive technology and
// to the tooltip. Without it, nothing would say what the button resets.
WorkspaceControlButton* resetButton(const QString& accessibleName, const char* name)
{
    auto* button = new WorkspaceControlButton(QString(), Variant::secondary);
    button->setSymbol(QStringLiteral("arrow.counterclockwise"));
    button->setAccessibleName(accessibleName);
    PlainText::setToolTip(button, accessibleName);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// A spinner and its text, 8 apart.
QWidget* captureHint(const QString& text, const char* name)
{
    // The hint is returned without a parent and is not hidden here. `refresh()` shows it only
    // while the matching capture runs.
    auto* hint = new QWidget;
    hint->setObjectName(QString::fromLatin1(name));
    auto* line = new QHBoxLayout(hint);
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(8);
    line->addWidget(new ActivitySpinner(13, 16), 0, Qt::AlignVCenter);
    line->addWidget(new SettingsLabel(text, 12, QFont::Normal, SettingsLabel::Tone::secondary), 1, Qt::AlignVCenter);
    return hint;
}

// The warning line: the triangle, its title over its description, and the
// buttons at the trailing end, stacked when there are two.
QWidget* warning(const QString& title, const QString& description, std::initializer_list<QWidget*> buttons,
    const char* name, SettingsLabel** descriptionLabel = nullptr)
{
    // Each warning is a group of its own without a title, so a single `setVisible` on the returned
    // widget shows or hides all of it.
    auto* group = new SettingsGroup(std::nullopt);
    group->setObjectName(QString::fromLatin1(name));
    auto* body = new QWidget;
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    line->addWidget(new SettingsSymbol(QStringLiteral("exclamationmark.triangle.fill"), 20, QSize(24, 24),
                        SettingsLabel::Tone::primary),
        0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new SettingsLabel(title, 13, QFont::Medium, SettingsLabel::Tone::primary));
    auto* detail = new SettingsLabel(description, 11, QFont::Normal, SettingsLabel::Tone::secondary);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    // Handed out for a description that changes later. The taken-hotkey warning uses this, since
    // its text names the current holder; the other warnings pass fixed text and leave the pointer
    // null.
    if (descriptionLabel)
        *descriptionLabel = detail;
    line->addLayout(texts, 1);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    for (QWidget* button : buttons)
        column->addWidget(button, 0, Qt::AlignHCenter);
    line->addLayout(column);
    group->addRow(body);
    return group;
}

QString modeLabel(DictationHotkeyMode mode)
{
    return mode == DictationHotkeyMode::hold ? localized("hotkey.mode_hold_label", "Hold")
                                             : localized("hotkey.mode_tap_or_hold_label", "Tap or Hold");
}

// The modes the picker offers: where holding cannot work, only pressing to
// start and stop (whatever mode is stored, which the X11 session still uses).
constexpr int kToggleOnlyChoice = -1;

// Returns one entry when holding is impossible and two otherwise. `refresh()` relies on these
// differing lengths to notice that the list must be replaced, so a change that gives both lists
// the same length needs another comparison there. The integer in each entry comes back through the
// picker's `chosen` signal.
QList<SettingsChoiceMenu::Choice> modeChoices(bool canHold)
{
    if (!canHold)
        return { { localized("hotkey.mode_toggle_label", "Press to Start and Stop"), QVariant(kToggleOnlyChoice), {},
            {} } };
    return {
        { modeLabel(DictationHotkeyMode::tapOrHold), QVariant::fromValue(int(DictationHotkeyMode::tapOrHold)), {}, {} },
        { modeLabel(DictationHotkeyMode::hold), QVariant::fromValue(int(DictationHotkeyMode::hold)), {}, {} },
    };
}

} // namespace

// The order of `addContent` calls is the order on screen. Every member widget has to exist before
// the closing `refresh()`, which dereferences them all without a null check. A new widget that
// `refresh()` uses must therefore be created above that call.
HotkeySettingsView::HotkeySettingsView(HotkeySettingsViewModel::Services services, QWidget* parent)
    : SettingsSectionContainer(
        QStringLiteral("Keyboard Shortcuts"), QStringLiteral("keyboard.fill"), WorkspaceIconTone::blue, parent)
    , m_model(new HotkeySettingsViewModel(std::move(services), this))
{
    setObjectName(QStringLiteral("settings.pane.Keyboard Shortcuts"));

    // This desktop session: where the desktop's own shortcuts stand in.
    m_sessionGroup = new SettingsGroup(localized("This Desktop Session"));
    m_sessionGroup->setObjectName(QStringLiteral("settings.hotkeys.session"));
    auto* sessionBody = new QWidget;
    auto* sessionLine = new QHBoxLayout(sessionBody);
    sessionLine->setContentsMargins(12, 12, 12, 12);
    sessionLine->setSpacing(12);
    m_sessionText = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary);
    m_sessionText->setObjectName(QStringLiteral("settings.hotkeys.sessionText"));
    m_sessionText->setWordWrap(true);
    sessionLine->addWidget(m_sessionText, 1);
    m_addDesktopShortcuts = new WorkspaceControlButton(
        localized("hotkey.add_desktop_shortcuts", "Add Desktop Shortcuts"), Variant::primary);
    m_addDesktopShortcuts->setObjectName(QStringLiteral("settings.hotkeys.addDesktopShortcuts"));
    sessionLine->addWidget(m_addDesktopShortcuts, 0, Qt::AlignVCenter);
    m_sessionGroup->addRow(sessionBody);
    addContent(m_sessionGroup);
    // The description starts empty and the label is kept in `m_takenText`, because the holder and
    // the hotkey are known only when `refresh()` asks the model.
    m_takenWarning = warning(localized("hotkey.taken_title", "The Desktop Takes This Hotkey"), QString(), {},
        "settings.hotkeys.takenWarning", &m_takenText);
    addContent(m_takenWarning);

    // Recording.
    auto* recording = new SettingsGroup(localized("Recording"));
    m_dictationChange = new WorkspaceControlButton(localized("Change"), Variant::secondary);
    m_dictationChange->setObjectName(QStringLiteral("settings.hotkeys.dictationChange"));
    m_dictationReset = resetButton(localized("Reset hotkey to default"), "settings.hotkeys.dictationReset");
    // The subtitle is empty here because it depends on the model's state; `refresh()` sets it
    // along with the chip's text.
    const HotkeyRowParts dictation = hotkeyRow(QStringLiteral("record.circle"), localized("Dictation"), QString(),
        { m_dictationChange, m_dictationReset }, "settings.hotkeys.dictation");
    m_dictationChip = dictation.chip;
    m_dictationChip->setObjectName(QStringLiteral("settings.hotkeys.dictationChip"));
    m_dictationSubtitle = dictation.subtitle;
    recording->addRow(dictation.row);

    auto* modes = new QWidget;
    auto* modeLine = new QHBoxLayout(modes);
    modeLine->setContentsMargins(12, 0, 12, 12);
    modeLine->setSpacing(12);
    modeLine->addWidget(new SettingsLabel(
        localized("hotkey.recording_mode", "Recording mode"), 13, QFont::Normal, SettingsLabel::Tone::primary));
    m_modePicker = new SettingsChoiceMenu(150);
    m_modePicker->setObjectName(QStringLiteral("settings.hotkeys.mode"));
    m_modePicker->setChoices(modeChoices(m_model->canHold()));
    modeLine->addWidget(m_modePicker);
    modeLine->addStretch(1);
    m_singleKey = new WorkspaceMenuLabel(localized("hotkey.single_key", "Single Key"));
    m_singleKey->setObjectName(QStringLiteral("settings.hotkeys.singleKey"));
    m_singleKeyMenu = new QMenu(m_singleKey);
    // QMenu does not show the tooltips of its actions by default. Without this, the explanation
    // that `refresh()` puts on a disabled Fn entry would never appear.
    m_singleKeyMenu->setToolTipsVisible(true);
    using SingleKey = HotkeySettingsViewModel::SingleKey;
    // Alt and Ctrl as this desktop writes them.
    m_singleKeyMenu->addAction(QStringLiteral("Alt"), this, [this] { m_model->useSingleKey(SingleKey::option); });
    m_singleKeyMenu->addAction(QStringLiteral("Ctrl"), this, [this] { m_model->useSingleKey(SingleKey::control); });
    // This action is kept in a member, unlike the two before it, because its availability is
    // checked separately on each refresh.
    m_functionKey = m_singleKeyMenu->addAction(
        QStringLiteral("🌐 fn"), this, [this] { m_model->useSingleKey(SingleKey::function); });
    m_functionKey->setObjectName(QStringLiteral("settings.hotkeys.singleKey.fn"));
    m_singleKey->setMenu(m_singleKeyMenu);
    modeLine->addWidget(m_singleKey);
    recording->addRow(modes);
    m_modeNote = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary);
    m_modeNote->setObjectName(QStringLiteral("settings.hotkeys.modeNote"));
    m_modeNote->setWordWrap(true);
    m_modeNote->setContentsMargins(12, 0, 12, 12);
    recording->addRow(m_modeNote);
    addContent(recording);

    // Screen recording.
    m_shortcutGroup = new ScreenRecordingShortcutSettings(*m_model);
    addContent(m_shortcutGroup);

    // YouTube.
    auto* youTube = new SettingsGroup(localized("YouTube"));
    const HotkeyRowParts youTubeRow
        = hotkeyRow(QStringLiteral("play.rectangle.fill"), localized("Import YouTube Transcript"),
            localized("Paste URL from clipboard or enter manually"), {}, "settings.hotkeys.youTube");
    m_youTubeChip = youTubeRow.chip;
    m_youTubeChip->setObjectName(QStringLiteral("settings.hotkeys.youTubeChip"));
    // Set once and not touched by `refresh()`. If this shortcut ever became changeable, the text
    // and the accessible name would both have to move there.
    m_youTubeChip->setText(m_model->youTubeShortcut());
    m_youTubeChip->setAccessibleName(m_model->youTubeShortcut());
    youTube->addRow(youTubeRow.row);
    addContent(youTube);

    // Read aloud.
    m_readAloudGroup = new SettingsGroup(localized("settings.section_read_aloud", "Read Aloud"));
    m_readAloudGroup->setObjectName(QStringLiteral("settings.hotkeys.readAloud"));
    m_ttsChange = new WorkspaceControlButton(localized("Change"), Variant::secondary);
    m_ttsChange->setObjectName(QStringLiteral("settings.hotkeys.ttsChange"));
    m_ttsReset = resetButton(localized("Reset TTS hotkey to default"), "settings.hotkeys.ttsReset");
    const HotkeyRowParts tts
        = hotkeyRow(QStringLiteral("speaker.wave.2.fill"), localized("settings.label_tts_hotkey", "Read Aloud Hotkey"),
            localized("settings.label_tts_subtitle", "Reads the selected text in any application"),
            { m_ttsChange, m_ttsReset }, "settings.hotkeys.tts");
    m_ttsChip = tts.chip;
    m_ttsChip->setObjectName(QStringLiteral("settings.hotkeys.ttsChip"));
    m_readAloudGroup->addRow(tts.row);
    m_readAloudGroup->addRow(new SettingsDivider);
    auto* voice = new QWidget;
    auto* voiceLine = new QHBoxLayout(voice);
    voiceLine->setContentsMargins(12, 8, 12, 8);
    voiceLine->setSpacing(12);
    voiceLine->addWidget(new SettingsLabel(
        localized("settings.label_tts_voice", "Voice"), 13, QFont::Normal, SettingsLabel::Tone::primary));
    voiceLine->addStretch(1);
    m_voicePicker = new SettingsChoiceMenu(200);
    m_voicePicker->setObjectName(QStringLiteral("settings.hotkeys.voice"));
    m_voicePicker->setPurpose(localized("settings.label_tts_voice", "Voice"));
    voiceLine->addWidget(m_voicePicker);
    m_preview = new WorkspaceControlButton(QString(), Variant::secondary);
    m_preview->setObjectName(QStringLiteral("settings.hotkeys.preview"));
    PlainText::setToolTip(m_preview, localized("Preview voice"));
    m_preview->setAccessibleName(localized("Preview voice"));
    voiceLine->addWidget(m_preview);
    m_readAloudGroup->addRow(voice);
    // Installed before the group joins the pane, so that its first Show event already reaches
    // `eventFilter()`.
    m_readAloudGroup->installEventFilter(this);
    addContent(m_readAloudGroup);

    m_ttsHint = captureHint(localized("hotkey.capture_hint", "Press the new read-aloud shortcut, or Escape to cancel"),
        "settings.hotkeys.ttsHint");
    addContent(m_ttsHint);

    // Two separate buttons lead to the same settings, one in each warning, because a widget can
    // sit in only one layout. They differ in emphasis: here opening the settings is the primary
    // action, while in the background warning that is Retry.
    auto* openSettings = new WorkspaceControlButton(localized("Open Settings"), Variant::primary);
    openSettings->setObjectName(QStringLiteral("settings.hotkeys.openSettings"));
    m_permissionWarning = warning(localized("hotkey.label_accessibility_required", "Keyboard Access Required"),
        localized("hotkey.label_accessibility_description",
            "Corvane needs to listen to the keyboard for the hotkeys to work in every application."),
        { openSettings }, "settings.hotkeys.permissionWarning");
    addContent(m_permissionWarning);
    auto* openSettingsAgain = new WorkspaceControlButton(localized("Open Settings"), Variant::secondary);
    openSettingsAgain->setObjectName(QStringLiteral("settings.hotkeys.openSettingsBackground"));
    auto* retry = new WorkspaceControlButton(localized("Retry"), Variant::primary);
    retry->setObjectName(QStringLiteral("settings.hotkeys.retry"));
    m_backgroundWarning = warning(localized("Hotkey Won't Work in Background"),
        localized("Try removing and re-adding Corvane in Accessibility settings, then restart the app"),
        { openSettingsAgain, retry }, "settings.hotkeys.backgroundWarning");
    addContent(m_backgroundWarning);
    m_guidance = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::secondary);
    m_guidance->setObjectName(QStringLiteral("settings.hotkeys.guidance"));
    m_guidance->setWordWrap(true);
    addContent(m_guidance);

    m_dictationHint = captureHint(localized("Press your new keyboard shortcut..."), "settings.hotkeys.dictationHint");
    addContent(m_dictationHint);

    // One button both starts and cancels a capture. The model's state decides which, not the
    // button's label, so a capture that ended by other means is not cancelled by mistake.
    connect(m_dictationChange, &QAbstractButton::clicked, this, [this] {
        if (m_model->isRecordingHotkey())
            m_model->cancelDictationCapture();
        else
            m_model->changeDictationHotkey();
    });
    connect(m_dictationReset, &QAbstractButton::clicked, this, [this] { m_model->resetDictationHotkey(); });
    // The toggle-only entry carries -1, which is no mode, and choosing it leaves the stored mode
    // alone. Other values are cast straight back to the enum, so the picker must hold only values
    // made by `modeChoices()`.
    connect(m_modePicker, &SettingsChoiceMenu::chosen, this, [this](const QVariant& value) {
        if (value.toInt() != kToggleOnlyChoice)
            m_model->setRecordingMode(DictationHotkeyMode(value.toInt()));
    });
    // Same pattern as the dictation button, but with the read-aloud capture's own flag and calls.
    connect(m_ttsChange, &QAbstractButton::clicked, this, [this] {
        if (m_model->isRecordingTtsHotkey())
            m_model->cancelTtsCapture();
        else
            m_model->changeTtsHotkey();
    });
    connect(m_ttsReset, &QAbstractButton::clicked, this, [this] { m_model->resetTtsHotkey(); });
    connect(m_voicePicker, &SettingsChoiceMenu::chosen, this,
        [this](const QVariant& value) { m_model->setSelectedVoiceId(value.toString()); });
    connect(m_preview, &QAbstractButton::clicked, this, [this] { m_model->togglePreview(); });
    connect(openSettings, &QAbstractButton::clicked, this, [this] { m_model->openPermissionSettings(); });
    connect(openSettingsAgain, &QAbstractButton::clicked, this, [this] { m_model->openPermissionSettings(); });
    connect(retry, &QAbstractButton::clicked, this, [this] { m_model->retryListening(); });
    connect(m_addDesktopShortcuts, &QAbstractButton::clicked, this, [this] { m_model->addDesktopShortcuts(); });
    // Connected after the widgets are built, since `refresh()` can run at any `changed` from here
    // on.
    connect(m_model, &HotkeySettingsViewModel::changed, this, &HotkeySettingsView::refresh);
    refresh();
}

// Builds the pane with the application's shared shortcut manager and read-aloud coordinator. The
// constructor takes the services as an argument, so other implementations can be passed in there
// instead. The caller owns the result unless it gives a parent.
QWidget* HotkeySettingsView::make(const SettingsEnvironment& environment, QWidget* parent)
{
    return new HotkeySettingsView(HotkeySettingsViewModel::Services::standard(environment.hotkeys,
                                      &ScreenRecordingShortcutManager::shared(), TTSCoordinator::instance()),
        parent);
}

HotkeySettingsView::~HotkeySettingsView()
{
    // Leaving the pane ends a shortcut capture and the voice request.
    m_readAloudGroup->removeEventFilter(this);
    m_model->shortcutGroupDisappeared();
    m_model->readAloudGroupDisappeared();
}

// Ties the model's read-aloud work to the group being on screen. Qt also sends these events to a
// child when an ancestor is shown or hidden, so leaving the pane counts, and the pair can repeat
// many times in the life of one view. Events are passed on to the base class in either case, so
// nothing is swallowed.
bool HotkeySettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_readAloudGroup) {
        if (event->type() == QEvent::Show)
            m_model->readAloudGroupAppeared();
        else if (event->type() == QEvent::Hide)
            m_model->readAloudGroupDisappeared();
    }
    return SettingsSectionContainer::eventFilter(watched, event);
}

// Rewrites the whole pane from the model, whatever changed, so it can be called at any time and as
// often as needed. New state belongs here rather than in a click handler, or it would be missed
// when the model changes for another reason.
void HotkeySettingsView::refresh()
{
    const HotkeyConfig dictation = m_model->currentHotkey();
    const bool capturing = m_model->isRecordingHotkey();
    m_dictationChip->setText(dictation.displayString());
    // The chip shows only the keys, so the accessible name adds which hotkey they belong to. It
    // has to be renewed together with the text.
    m_dictationChip->setAccessibleName(QStringLiteral("Current hotkey: ") + dictation.displayString());
    m_dictationChip->setOutlined(capturing);
    m_dictationSubtitle->setText(m_model->dictationSubtitle());
    m_dictationChange->setText(capturing ? localized("Cancel") : localized("Change"));
    // Read by what it changes: the pane has three such buttons.
    m_dictationChange->setAccessibleName(
        capturing ? localized("Cancel Changing Dictation Shortcut") : localized("Change Dictation Shortcut"));
    m_dictationReset->setEnabled(m_model->canResetDictationHotkey());
    const bool canHold = m_model->canHold();
    const QList<SettingsChoiceMenu::Choice> modes = modeChoices(canHold);
    // Comparing lengths is enough because only two lists exist. When `canHold` turns false, the
    // picker has two entries against a new list of one, so it is refilled; on later refreshes 1
    // equals 1 and the list stays as it is.
    if (m_modePicker->choices().size() != modes.size())
        m_modePicker->setChoices(modes);
    // In a session without holding, the stored mode is not among the choices, so the placeholder
    // value is selected instead. The stored mode is not altered, and it is selected again once
    // holding works.
    m_modePicker->setCurrentValue(
        canHold ? QVariant::fromValue(int(m_model->recordingMode())) : QVariant(kToggleOnlyChoice));
    m_modePicker->setEnabled(m_model->isRecordingModeEnabled());
    m_modeNote->setText(m_model->recordingModeNote());
    m_modeNote->setVisible(!canHold);
    // A key held alone is a hold; the desktop's shortcuts cannot be one.
    m_singleKey->setEnabled(canHold);
    // The tooltip gives the reason for the disabled state and is cleared again when holding works,
    // so that an old reason does not linger.
    PlainText::setToolTip(m_singleKey,
        canHold
            ? QString()
            : localized("hotkey.single_key_toggle_only", "A key held alone cannot start dictation in this session."));
    // A second condition on top of the menu's own: the menu may be usable while Fn is not, in
    // which case Alt and Ctrl can still be chosen.
    m_functionKey->setEnabled(m_model->isFunctionKeyAvailable());
    m_functionKey->setToolTip(m_model->isFunctionKeyAvailable()
            ? QString()
            : localized("hotkey.fn_unavailable",
                "The desktop never sees the Fn key; Corvane reads it only from a Logitech keyboard it can open."));

    // Passed on explicitly, so that this group is redrawn in the same pass as the rest of the
    // pane.
    m_shortcutGroup->refresh();

    const HotkeyConfig tts = m_model->ttsHotkey();
    const bool capturingTts = m_model->isRecordingTtsHotkey();
    m_ttsChip->setText(tts.displayString());
    m_ttsChip->setAccessibleName(QStringLiteral("Current TTS hotkey: ") + tts.displayString());
    m_ttsChip->setOutlined(capturingTts);
    m_ttsChange->setText(capturingTts ? localized("Cancel") : localized("Change"));
    m_ttsChange->setAccessibleName(
        capturingTts ? localized("Cancel Changing Read Aloud Shortcut") : localized("Change Read Aloud Shortcut"));
    m_ttsReset->setEnabled(m_model->canResetTtsHotkey());

    QList<SettingsChoiceMenu::Choice> voices;
    for (const APIVoiceDto& voice : m_model->availableVoices())
        voices.append({ voice.name, voice.id, {}, {} });
    // Compares by shown name and by id, in order. The four-iterator form of `std::equal` also
    // takes the lengths into account, so three voices against the first two of them count as
    // different instead of reading past the end. A renamed voice with the same id also counts as a
    // change.
    const auto same = [](const QList<SettingsChoiceMenu::Choice>& a, const QList<SettingsChoiceMenu::Choice>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
            [](const auto& x, const auto& y) { return x.text == y.text && x.value == y.value; });
    };
    // The picker is refilled only on a real difference, since `refresh()` also runs for changes
    // that have nothing to do with voices.
    if (!same(voices, m_voicePicker->choices()))
        m_voicePicker->setChoices(voices);
    // Follows the refill, so that the selection is made against the new list.
    m_voicePicker->setCurrentValue(m_model->selectedVoiceId());
    m_preview->setSymbol(m_model->isPreviewPlaying() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));

    m_ttsHint->setVisible(capturingTts);
    m_permissionWarning->setVisible(m_model->showsPermissionWarning());
    m_backgroundWarning->setVisible(m_model->showsBackgroundWarning());
    m_guidance->setText(m_model->permissionGuidance());
    // Guidance needs both a text and a visible warning to belong to. With a text but neither
    // warning showing, the line stays hidden; with a warning but no text, no empty line is left
    // below it.
    m_guidance->setVisible(!m_model->permissionGuidance().isEmpty()
        && (m_model->showsPermissionWarning() || m_model->showsBackgroundWarning()));
    m_dictationHint->setVisible(capturing);

    m_sessionGroup->setVisible(m_model->usesDesktopShortcut());
    m_sessionText->setText(m_model->desktopShortcutText());
    m_addDesktopShortcuts->setVisible(m_model->canAddDesktopShortcuts());
    // Empty when nothing else holds the hotkey. The result is read once, so the warning's
    // visibility and its text rest on the same answer.
    const std::optional<QString> taken = m_model->hotkeyTakenBy();
    m_takenWarning->setVisible(taken.has_value());
    // The text is left as it was when the warning is hidden. Otherwise the holder's first letter
    // is raised because it opens the sentence: "the panel" and "Ctrl+Space" give "The panel holds
    // Ctrl+Space and takes it...". Both values go into one `arg` call, which fills the places in a
    // single pass, so a percent sign followed by a digit in the holder's name is not taken for a
    // placeholder.
    if (taken)
        m_takenText->setText(localized(
            "hotkey.taken_description", "%1 holds %2 and takes it before Corvane hears it. Choose another hotkey.")
                                 .arg(taken->left(1).toUpper() + taken->mid(1), dictation.displayString()));
}

} // namespace corvane::SettingsUI
