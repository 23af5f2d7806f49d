#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvane {

// One calendar source's connect button: its symbol, its name and, once
// connected, a green check. The `standard` look outlines it in the source's
// colour; the `workspace` look is the shared compact capsule.
class QuickConnectButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Appearance { standard, workspace };

    QuickConnectButton(QString icon, QString name, QColor color, Appearance appearance, QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    const QString& name() const { return m_name; }
    bool isConnected() const { return m_connected; }
    void setConnected(bool connected);
    // "%@ calendar connected" or "Connect %@ calendar".
    static QString accessibleText(const QString& name, bool connected);
    // The name read aloud in place of the shown one, where the shown one is
    // already a calendar's ("Calendar").
    void setSpokenName(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QSizeF contentSize() const;

    QString m_icon;
    QString m_name;
    QString m_spokenName;
    QColor m_color;
    Appearance m_appearance;
    bool m_connected = false;
};

} // namespace corvane
