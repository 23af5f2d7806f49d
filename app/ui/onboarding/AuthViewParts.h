#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPainter;
class QTimeLine;
class QVariantAnimation;

namespace corvane {

struct AuthBenefit;

// One benefit of the carousel: a tinted circle with its symbol, then the text.
struct BenefitRow {
    QString icon;
    QString text;
    QColor brandColor;

    static constexpr int height = 26;
    void paint(QPainter& painter, const QRectF& rect, const QColor& textColor) const;
};

// The carousel: three rows of benefits; a new first benefit slides the new
// rows in from the bottom while the old ones leave towards the top.
class AuthBenefitCarousel final : public QWidget {
    Q_OBJECT
public:
    explicit AuthBenefitCarousel(QWidget* parent = nullptr);

    void setRows(const QList<BenefitRow>& rows, bool animated);
    const QList<BenefitRow>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Each set of rows is drawn once; the frames of a turn move the images.
    struct Drawn {
        QPixmap image;
        QSize size;
        qreal ratio = 0;
        QRgb text = 0;
    };
    const QPixmap& drawn(const QList<BenefitRow>& rows, Drawn& cache);

    QList<BenefitRow> m_rows;
    QList<BenefitRow> m_leaving;
    Drawn m_rowsDrawn;
    Drawn m_leavingDrawn;
    qreal m_progress = 1;
    QTimeLine* m_animation = nullptr;
};

// A full-width rounded button in one colour with a white mark and title; a
// white spinner takes the mark's place (or stands before the title) while it
// is busy.
class AuthFilledButton final : public QAbstractButton {
    Q_OBJECT
public:
    // Draws the mark into a 20-point square.
    using MarkPainter = std::function<void(QPainter&, const QRectF&)>;

    AuthFilledButton(QColor fill, int height, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    const QColor& fill() const { return m_fill; }
    void setMark(MarkPainter mark) { m_mark = std::move(mark); }
    // The spinner replaces the mark, or goes before the title without one.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Drawn at this opacity whatever the state.
    void setDrawnOpacity(qreal opacity);
    qreal drawnOpacity() const { return m_opacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    int m_height;
    MarkPainter m_mark;
    bool m_busy = false;
    qreal m_opacity = 1;
    qreal m_spin = 0;
    QVariantAnimation* m_spinner = nullptr;
};

// An input row: a symbol, then a borderless line edit that shows its
// placeholder while empty, on a rounded field that takes the accent border
// while it has the focus. Return submits nothing. The field's accessible name
// is its placeholder, which a screen reader would otherwise not read once
// the field holds text.
class CustomTextField : public QFrame {
    Q_OBJECT
public:
    CustomTextField(const QString& placeholder, const QString& icon, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QString text() const;
    // Leaves the cursor alone when the text is unchanged.
    void setText(const QString& text);
    bool isFocused() const { return m_focused; }

Q_SIGNALS:
    // Typed, pasted, or set by assistive technology; also when setText changes it.
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshIcon();

    QString m_icon;
    QLabel* m_iconLabel = nullptr;
    QLineEdit* m_edit = nullptr;
    bool m_focused = false;
};

// The same row with a masked password input.
class CustomSecureField final : public CustomTextField {
    Q_OBJECT
public:
    CustomSecureField(const QString& placeholder, const QString& icon, QWidget* parent = nullptr);
};

} // namespace corvane
