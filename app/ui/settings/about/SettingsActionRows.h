#pragma once

#include <QAbstractButton>
#include <QUrl>

#include <optional>

namespace corvane::SettingsUI {

// A whole-row button of a settings group: the symbol, the title and, for a
// link, an arrow at the trailing end. The caller decides what a click does.
class ActionRow : public QAbstractButton {
    Q_OBJECT
public:
    ActionRow(const QString& title, QString icon, QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    ActionRow(const QString& title, QString icon, bool showsArrow, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_showsArrow = false;
};

// An action row that opens a web address through `open`; an address that
// does not form a URL does nothing.
class LinkRow : public ActionRow {
    Q_OBJECT
public:
    LinkRow(const QString& title, QString url, QString icon, QWidget* parent = nullptr);

    const QString& url() const { return m_url; }
    // A valid http or https address, or none.
    static std::optional<QUrl> linkURL(const QString& url);

Q_SIGNALS:
    void openRequested(const QUrl& url);

private:
    QString m_url;
};

} // namespace corvane::SettingsUI
