#pragma once

#include "app/look/Theme.h"
#include "core/async/Clock.h"
#include "core/model/MeetingOrganization.h"

#include <QDialog>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class OrganizationStore;

// The caller's set of tag ids: read before every change, written whole once
// per change.
struct TagSelectionBinding {
    std::function<QSet<QUuid>()> get;
    std::function<void(const QSet<QUuid>&)> set;
};

// One tag as a small capsule: filled when selected, tinted otherwise, with a
// remove button while hovered when removable. A tap shows a press and runs
// `onTap` 0.1 s later.
class TagChip : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 tapDelayMs = 100;

    TagChip(MeetingTag tag, bool isSelected, bool isRemovable, std::function<void()> onRemove,
        std::function<void()> onTap, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    const MeetingTag& tag() const { return m_tag; }
    bool isSelected() const { return m_isSelected; }
    bool isHovering() const { return m_isHovering; }
    bool isPressed() const { return m_isPressed; }
    QToolButton* removeButton() const { return m_remove; }
    // Drawn this many times its size (the creation sheet's preview).
    void setScale(qreal scale);

    void setHovering(bool hovering);
    void handleTap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The text and symbol colour: white on a selected chip, else the tag's
    // colour made dark or light enough to read on its tint.
    static QColor ink(TagColor color, bool selected, ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor foreground() const;

    MeetingTag m_tag;
    bool m_isSelected;
    bool m_isRemovable;
    std::function<void()> m_onRemove;
    std::function<void()> m_onTap;
    Clock& m_clock;
    bool m_isHovering = false;
    bool m_isPressed = false;
    qreal m_scale = 1;
    QToolButton* m_remove = nullptr;
};

// What the tag picker shows and does, without its widgets.
class TagPickerModel : public QObject {
    Q_OBJECT
public:
    TagPickerModel(OrganizationStore& store, TagSelectionBinding selection, QObject* parent = nullptr);

    OrganizationStore& store() const { return m_store; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

    // The store's tags whose name contains the search text, as typed (not
    // trimmed), ignoring case; in store order.
    QList<MeetingTag> filteredTags() const;
    bool showsCreateRow() const { return !m_searchText.isEmpty() && filteredTags().isEmpty(); }
    bool showsNewTagButton() const { return m_searchText.isEmpty(); }
    QString createRowText() const;
    bool isSelected(const QUuid& id) const { return m_selection.get().contains(id); }

    void toggleTag(const QUuid& id);
    // The create row: the sheet opens with the search text as the name.
    void startCreateFromSearch();
    // The "New Tag" button: the sheet opens with the name left as it was.
    void openNewTag();
    void closeCreateTag();
    // Stores the tag, selects it, and clears the name and the search.
    MeetingTag createAndSelectTag(const QString& name, TagColor color, const std::optional<QString>& icon);

    bool showCreateTag() const { return m_showCreateTag; }
    const QString& newTagName() const { return m_newTagName; }
    void setNewTagName(const QString& name) { m_newTagName = name; }
    TagColor newTagColor() const { return m_newTagColor; }
    void setNewTagColor(TagColor color) { m_newTagColor = color; }
    // What the creation sheet edits in place.
    QString* newTagNameStorage() { return &m_newTagName; }
    TagColor* newTagColorStorage() { return &m_newTagColor; }

Q_SIGNALS:
    void changed();
    void createTagRequested();

private:
    OrganizationStore& m_store;
    TagSelectionBinding m_selection;
    QString m_searchText;
    bool m_showCreateTag = false;
    QString m_newTagName;
    TagColor m_newTagColor = TagColor::blue;
};

// A new tag's name, colour and icon, with a live preview chip.
class CreateTagSheet : public QDialog {
    Q_OBJECT
public:
    using OnCreate = std::function<void(const QString& name, TagColor color, const std::optional<QString>& icon)>;

    static const QStringList& icons();
    static const QList<TagColor>& colors();

    CreateTagSheet(QString* name, TagColor* color, OnCreate onCreate, QWidget* parent = nullptr);

    const std::optional<QString>& selectedIcon() const { return m_selectedIcon; }
    void setName(const QString& name);
    void selectColor(TagColor color);
    void selectIcon(const std::optional<QString>& icon);
    bool canCreate() const;
    void confirmCreate();

    TagChip* preview() const { return m_preview; }
    QPushButton* createButton() const { return m_create; }
    QLineEdit* nameField() const { return m_nameField; }

private:
    void refresh();

    QString* m_name;
    TagColor* m_color;
    OnCreate m_onCreate;
    std::optional<QString> m_selectedIcon;
    QLineEdit* m_nameField = nullptr;
    QWidget* m_previewHolder = nullptr;
    TagChip* m_preview = nullptr;
    QList<QToolButton*> m_swatches;
    QList<QToolButton*> m_iconCells;
    QPushButton* m_create = nullptr;
};

// A search field over a grid of every tag; a tap toggles the tag in the
// caller's set. A search without a match offers to create that tag.
class TagPicker : public QWidget {
    Q_OBJECT
public:
    TagPicker(TagSelectionBinding selection, OrganizationStore& store, Clock& clock = Clock::system(),
        QWidget* parent = nullptr);

    TagPickerModel& model() { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QList<TagChip*> chips() const;
    QPushButton* createRow() const { return m_createRow; }
    QPushButton* newTagButton() const { return m_newTag; }
    CreateTagSheet* sheet() const { return m_sheet; }
    int columns() const { return m_columns; }

    static constexpr int minimumColumnWidth = 100;
    static constexpr int gridSpacing = 8;
    static int gridColumns(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutChips();
    void presentSheet();

    TagPickerModel m_model;
    Clock& m_clock;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QList<TagChip*> m_gridChips;
    int m_columns = 0;
    QPushButton* m_createRow = nullptr;
    QPushButton* m_newTag = nullptr;
    CreateTagSheet* m_sheet = nullptr;
};

} // namespace corvane
