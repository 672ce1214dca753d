/*
 * Maps the caller's ids to the pages of an inner QStackedWidget. The map and the stack are changed
 * together, while currentId_ and pageShown_ record which page was chosen and whether addPage() may
 * still choose one itself. Size hints follow the stack's current page.
 */
#include "primitives/containers/StackedWidget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace Primitives {

StackedWidget::StackedWidget(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
}

void StackedWidget::addPage(int id, QWidget* page)
{
    removePage(id);
    stack_->addWidget(page);
    pages_[id] = page;
    if (!pageShown_) {
        showPage(id);
    }
}

void StackedWidget::showPage(int id)
{
    const auto found = pages_.find(id);
    if (found == pages_.end()) {
        return;
    }
    stack_->setCurrentWidget(found->second);
    currentId_ = id;
    pageShown_ = true;
    setFocusProxy(stack_->currentWidget());
}

void StackedWidget::removePage(int id)
{
    const auto found = pages_.find(id);
    if (found == pages_.end()) {
        return;
    }
    QWidget* page = found->second;
    // The page pointer is taken before this, as erase() invalidates the iterator. removeWidget()
    // does not delete the page, so that is asked for separately.
    pages_.erase(found);
    stack_->removeWidget(page);
    page->deleteLater();
    if (pageShown_ && id == currentId_) {
        if (pages_.empty()) {
            // With the flag down, the next page added shows itself again.
            pageShown_ = false;
            currentId_ = -1;
            setFocusProxy(nullptr);
        } else {
            // The map is ordered, so the lowest id left takes over: with 2, 5 and 7, removing a
            // shown 5 shows 2.
            showPage(pages_.begin()->first);
        }
    }
}

void StackedWidget::showNone()
{
    currentId_ = -1;
    stack_->setCurrentIndex(-1);
    pageShown_ = true;
}

QWidget* StackedWidget::page(int id) const
{
    const auto found = pages_.find(id);
    return found == pages_.end() ? nullptr : found->second;
}

QSize StackedWidget::sizeHint() const
{
    // QStackedWidget's own hint covers its largest page; this one asks for the current page's
    // size.
    const QWidget* current = stack_->currentWidget();
    return current != nullptr ? current->sizeHint() : QSize();
}

QSize StackedWidget::minimumSizeHint() const
{
    const QWidget* current = stack_->currentWidget();
    return current != nullptr ? current->minimumSizeHint() : QSize();
}

} // namespace Primitives
