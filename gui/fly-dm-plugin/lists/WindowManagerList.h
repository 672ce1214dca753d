// The greeter's desktop-session chooser: one checkable entry per session,
// the selected one marked with an arrow. Only a choice the user makes is
// announced; the initial selection of the default session is silent.
#pragma once

#include <QStringList>

#include "primitives/containers/TrayListItem.h"
#include "primitives/containers/TrayList.h"

namespace Primitives {

class ColoredSvg;
class Label;

class WindowManagerList : public TrayList {
    Q_OBJECT

public:
    class Item : public TrayListItem {
    public:
        explicit Item(const QString& text, QWidget* parent = nullptr);

        // Checks the entry and shows the arrow exactly when selected.
        void setSelected(bool selected);
        QString text() const;

        const Label& label() const { return *label_; }
        const ColoredSvg& arrow() const { return *arrow_; }

    protected:
        void onTextColorChanged() override;

    private:
        Label* label_;
        ColoredSvg* arrow_;
    };

    // The default is matched by exact text; none is selected when no
    // session has its name.
    WindowManagerList(const QStringList& sessions, const QString& defaultSession, QWidget* parent = nullptr);

    // Null while none is selected.
    Item* selectedItem() const { return selected_; }

signals:
    void selectedManagerChanged(QString manager);

private:
    void select(Item* item, const QString& session);

    Item* selected_ = nullptr;
};

} // namespace Primitives
