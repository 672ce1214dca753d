// A pop-up list with rounded corners: an optional header above a scrolling
// column of entries, asking for no more height than its limit.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace Primitives {

class ScrollArea;

class TrayList : public QWidget {
public:
    explicit TrayList(QWidget* parent = nullptr);

    void addItem(QWidget* item);
    // Deletes the entries.
    void clearItems();
    void insertHeader(QWidget* header);
    // Takes the header out, if there is one, and deletes it later.
    void removeHeader();
    QWidget* header() const { return header_; }
    void setHeightLimit(int pixels);
    int heightLimit() const { return heightLimit_; }
    QVBoxLayout* itemsLayout() const { return itemsLayout_; }
    void setItemsAlignment(Qt::Alignment alignment);
    ScrollArea& scrollArea() const { return *scrollArea_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* mainLayout_;
    ScrollArea* scrollArea_;
    QVBoxLayout* itemsLayout_;
    QWidget* header_ = nullptr;
    int heightLimit_;
};

} // namespace Primitives
