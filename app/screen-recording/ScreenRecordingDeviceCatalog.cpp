/*
 * Lists cameras and microphones from a device source and works out which one a saved choice stands
 * for. refresh resolves both kinds, compares the result with the last snapshot and announces just
 * what differs; device notices and selection changes both lead to it. resolve fills in the picker
 * options, the resolved id and a message for one kind. The static lookups answer a single question
 * from a source without touching the catalog's state or the stored settings.
 */
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"

#include "app/screen-recording/QtCaptureDeviceSource.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"
#include "platform/defaults/UserDefaults.h"

#include <QCollator>

#include <algorithm>

namespace corvane {

namespace {

// The last known name of a chosen device is stored beside its id, under the same key with ".name"
// added.
QString nameKeyFor(const QString& key)
{
    return key + QStringLiteral(".name");
}

std::optional<CaptureDevice> listedWithID(const QList<CaptureDevice>& list, const QString& id)
{
    for (const CaptureDevice& device : list)
        if (device.id == id)
            return device;
    return std::nullopt;
}

std::optional<CaptureDevice> lookUpDevice(
    CaptureDeviceKind kind, const std::optional<QString>& id, const CaptureDeviceSource& source)
{
    // No id means the automatic device, but a given id has no fallback: if it is absent,
    // disconnected or of the other kind the result is empty. resolve differs here, as it may turn
    // to the automatic device.
    if (!id || id->isEmpty())
        return ScreenRecordingDeviceCatalog::automaticDevice(
            kind, ScreenRecordingDeviceCatalog::deviceList(kind, source), source);
    QList<CaptureDevice> candidates = source.discovered(kind);
    if (const auto fallback = source.defaultDevice(kind))
        candidates.append(*fallback);
    const auto device = listedWithID(candidates, *id);
    if (!device || !device->connected || device->kind != kind)
        return std::nullopt;
    return device;
}

} // namespace

ScreenRecordingDeviceCatalog::ScreenRecordingDeviceCatalog(
    UserDefaults& defaults, std::unique_ptr<CaptureDeviceSource> source, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_source(source ? std::move(source) : std::make_unique<QtCaptureDeviceSource>())
{
    // The saved choices are read before the first refresh, which resolves them; a missing setting
    // becomes an empty id, meaning automatic.
    m_cameraSelectionID = m_defaults.string(QLatin1String(cameraDeviceKey)).value_or(QString());
    m_microphoneSelectionID = m_defaults.string(QLatin1String(microphoneDeviceKey)).value_or(QString());
    // Notices may come from any thread; the queued call runs on ours and is
    // dropped once the catalog is gone.
    connect(m_source.get(), &CaptureDeviceSource::devicesChanged, this, [this] { refresh(); }, Qt::QueuedConnection);
    refresh();
}

ScreenRecordingDeviceCatalog::~ScreenRecordingDeviceCatalog() = default;

void ScreenRecordingDeviceCatalog::setCameraSelectionID(const QString& id)
{
    if (id == m_cameraSelectionID)
        return;
    m_cameraSelectionID = id;
    m_defaults.setString(QLatin1String(cameraDeviceKey), id);
    // Sent before refresh, so a slot run directly by this signal still sees the options and
    // resolved id of the previous choice.
    Q_EMIT cameraSelectionIDChanged();
    refresh();
}

void ScreenRecordingDeviceCatalog::setMicrophoneSelectionID(const QString& id)
{
    if (id == m_microphoneSelectionID)
        return;
    m_microphoneSelectionID = id;
    m_defaults.setString(QLatin1String(microphoneDeviceKey), id);
    Q_EMIT microphoneSelectionIDChanged();
    refresh();
}

QList<CaptureDevice> ScreenRecordingDeviceCatalog::deviceList(CaptureDeviceKind kind, const CaptureDeviceSource& source)
{
    QList<CaptureDevice> candidates = source.discovered(kind);
    // The default device is added in case discovery did not list it; if it did, the duplicate is
    // dropped below and the discovered entry stays.
    if (const auto fallback = source.defaultDevice(kind))
        candidates.append(*fallback);
    QList<CaptureDevice> list;
    for (const CaptureDevice& device : candidates) {
        if (!device.connected || device.kind != kind || listedWithID(list, device.id))
            continue;
        list.append(device);
    }
    // The "C" locale's collator ignores numeric mode: "Cam 10" would come before "Cam 2".
    QCollator collator(QLocale::system().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                  : QLocale::system());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so names that compare equal, such as "Cam 2" and "cam 2", keep the order in which
    // the source gave them.
    std::stable_sort(list.begin(), list.end(), [&collator](const CaptureDevice& a, const CaptureDevice& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

std::optional<CaptureDevice> ScreenRecordingDeviceCatalog::automaticDevice(
    CaptureDeviceKind kind, const QList<CaptureDevice>& list, const CaptureDeviceSource& source)
{
    // The default counts only if it is in the list, and so connected and of the right kind.
    // Otherwise a camera falls back to the first by sorted name, while a microphone has no
    // automatic device.
    if (const auto fallback = source.defaultDevice(kind))
        if (const auto listed = listedWithID(list, fallback->id))
            return listed;
    if (kind == CaptureDeviceKind::camera && !list.isEmpty())
        return list.first();
    return std::nullopt;
}

std::optional<CaptureDevice> ScreenRecordingDeviceCatalog::cameraDevice(const std::optional<QString>& id)
{
    // This source is made for the one call and asked not to watch for changes.
    const QtCaptureDeviceSource source(QtCaptureDeviceSource::Watch::none);
    return cameraDevice(id, source);
}

std::optional<CaptureDevice> ScreenRecordingDeviceCatalog::microphoneDevice(const std::optional<QString>& id)
{
    const QtCaptureDeviceSource source(QtCaptureDeviceSource::Watch::none);
    return microphoneDevice(id, source);
}

std::optional<CaptureDevice> ScreenRecordingDeviceCatalog::cameraDevice(
    const std::optional<QString>& id, const CaptureDeviceSource& source)
{
    return lookUpDevice(CaptureDeviceKind::camera, id, source);
}

std::optional<CaptureDevice> ScreenRecordingDeviceCatalog::microphoneDevice(
    const std::optional<QString>& id, const CaptureDeviceSource& source)
{
    return lookUpDevice(CaptureDeviceKind::microphone, id, source);
}

ScreenRecordingDeviceCatalog::KindResult ScreenRecordingDeviceCatalog::resolve(
    CaptureDeviceKind kind, const QString& selection, const QString& key)
{
    const QList<CaptureDevice> list = deviceList(kind, *m_source);
    const std::optional<CaptureDevice> automatic = automaticDevice(kind, list, *m_source);
    const bool authorized = m_source->isAuthorized(kind);
    const std::optional<CaptureDevice> selected = selection.isEmpty() ? std::nullopt : listedWithID(list, selection);

    // A choice missing from the list gives way to the automatic device only with permission.
    // Without it chosen stays empty, because the missing entry does not prove that the device is
    // gone.
    std::optional<CaptureDevice> chosen;
    if (selection.isEmpty())
        chosen = automatic;
    else if (selected)
        chosen = selected;
    else if (authorized)
        chosen = automatic;

    KindResult result;
    // The first option has an empty id, the same value as an automatic selection, and names the
    // device that would be used now.
    result.options.append({QString(),
        automatic ? fillPlaceholders(localizedKey("screen_recording.device_auto_named", "Auto — %@"), {automatic->name})
                  : localizedKey("screen_recording.device_auto", "Auto")});
    for (const CaptureDevice& device : list)
        result.options.append({device.id, device.name});
    const QString nameKey = nameKeyFor(key);
    if (selected) {
        // The name shown for the choice should the device go away later.
        if (m_defaults.string(nameKey) != selected->name)
            m_defaults.setString(nameKey, selected->name);
    } else if (!selection.isEmpty()) {
        // The missing choice stays among the options so the picker can still show it. With a
        // stored name "Desk Cam" it reads "Desk Cam (unavailable)" when permission is given, and
        // plain "Desk Cam" when not.
        const QString name
            = m_defaults.string(nameKey).value_or(localizedKey("screen_recording.device_saved", "Saved device"));
        result.options.append({selection,
            authorized ? fillPlaceholders(localizedKey("screen_recording.device_unavailable_named", "%@ (unavailable)"), {name})
                       : name});
    }

    if (chosen)
        result.resolvedID = chosen->id;
    else if (!selection.isEmpty() && !authorized)
        result.resolvedID = selection; // kept for a recording that asks for permission first

    // Messages need permission too. A missing choice with a substitute gets the fallback text; an
    // empty list gets the text about no device, whether or not something was chosen.
    if (authorized) {
        if (!selection.isEmpty() && !selected && automatic)
            result.message = fillPlaceholders(localizedKey("screen_recording.device_fallback",
                                                  "The saved device is unavailable. This recording will use Auto: %@."),
                {automatic->name});
        else if (!automatic && list.isEmpty())
            result.message = localizedKey(
                "screen_recording.device_none", "No device is available. Connect one or turn this option off.");
    }
    return result;
}

void ScreenRecordingDeviceCatalog::refresh()
{
    KindResult camera = resolve(CaptureDeviceKind::camera, m_cameraSelectionID, QLatin1String(cameraDeviceKey));
    KindResult microphone
        = resolve(CaptureDeviceKind::microphone, m_microphoneSelectionID, QLatin1String(microphoneDeviceKey));
    Snapshot snapshot {m_cameraSelectionID, m_microphoneSelectionID, camera.options, microphone.options,
        camera.resolvedID, microphone.resolvedID, camera.message, microphone.message};
    // Device notices often change nothing that is shown, and then no signal or callback follows.
    // The selections are part of the snapshot, so a new choice passes even if it resolves to the
    // same device.
    if (m_lastSnapshot && *m_lastSnapshot == snapshot)
        return;
    m_lastSnapshot = snapshot;
    // Compared before the moves below, which overwrite the old options and empty the new ones.
    const bool camerasDiffer = m_cameraOptions != camera.options;
    const bool microphonesDiffer = m_microphoneOptions != microphone.options;
    m_cameraOptions = std::move(camera.options);
    m_microphoneOptions = std::move(microphone.options);
    m_resolvedCameraDeviceID = camera.resolvedID;
    m_resolvedMicrophoneDeviceID = microphone.resolvedID;
    m_cameraFallbackMessage = camera.message;
    m_microphoneFallbackMessage = microphone.message;
    // Signals follow once all members are assigned, so a slot reading any of them sees one
    // consistent result.
    if (camerasDiffer)
        Q_EMIT cameraOptionsChanged();
    if (microphonesDiffer)
        Q_EMIT microphoneOptionsChanged();
    // Runs for every difference, including a changed message or resolved id for which neither
    // options signal is sent.
    if (m_onChange)
        m_onChange();
}

} // namespace corvane
