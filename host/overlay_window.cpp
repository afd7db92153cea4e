#include "host/overlay_window.h"

#include <QEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <vector>

#include "host/kv_store.h"
#include "host/overlay_geometry.h"
#include "host/web_window.h"

namespace velicor::host {

namespace {
constexpr int kSaveDelayMs = 300;

std::optional<LogicalPoint> readSaved(KeyValueStore* prefs) {
    if (!prefs) return std::nullopt;
    const auto value = prefs->get(QString::fromUtf8(kOverlayPositionKey));
    if (!value || !value->isObject()) return std::nullopt;
    const QJsonObject o = value->toObject();
    const QJsonValue x = o.value(QStringLiteral("x")), y = o.value(QStringLiteral("y"));
    // The file is ours but can be edited by hand: anything but two whole
    // numbers of a sane size means "never moved".
    const auto whole = [](const QJsonValue& v) {
        return v.isDouble() && std::isfinite(v.toDouble()) && std::abs(v.toDouble()) < 1e7 &&
               v.toDouble() == std::floor(v.toDouble());
    };
    if (!whole(x) || !whole(y)) return std::nullopt;
    return LogicalPoint{x.toInt(), y.toInt()};
}

std::vector<LogicalRect> screenAreas() {
    std::vector<LogicalRect> out;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->availableGeometry();
        out.push_back({g.x(), g.y(), g.width(), g.height()});
    }
    return out;
}

std::optional<MonitorInfo> primaryMonitor() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return std::nullopt;
    const double dpr = s->devicePixelRatio();
    return MonitorInfo{static_cast<int>(std::lround(s->geometry().width() * dpr)), dpr};
}
}  // namespace

void prepareOverlayWindow(WebWindow* window, KeyValueStore* prefs) {
    const auto pos = overlayPlacement(readSaved(prefs), screenAreas(), primaryMonitor());
    if (pos) window->move(pos->x, pos->y);
    if (applyOverlayNativeHints(window)) {
        auto* move = new PointerMove(window);
        window->setMoveHandler([move] { return move->start(); });
    }
    new OverlayPositionKeeper(window, prefs, window->pos());
}

PointerMove::PointerMove(QWidget* window) : QObject(window), window_(window) {}

bool PointerMove::start() {
    if (active_) return true;
    offset_ = QCursor::pos() - window_->pos();
    active_ = true;
    window_->installEventFilter(this);
    // Every pointer event comes here until the release, wherever the pointer goes.
    window_->grabMouse();
    return true;
}

bool PointerMove::eventFilter(QObject* watched, QEvent* event) {
    if (!active_ || watched != window_) return false;
    if (event->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(event);
        // A release lost on the way ends the move at the next motion.
        if (!(me->buttons() & Qt::LeftButton)) stop();
        else window_->move(me->globalPosition().toPoint() - offset_);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        stop();
        return true;
    }
    return false;
}

void PointerMove::stop() {
    active_ = false;
    window_->releaseMouse();
    window_->removeEventFilter(this);
}

OverlayPositionKeeper::OverlayPositionKeeper(QWidget* window, KeyValueStore* prefs, QPoint placed)
    : QObject(window), window_(window), prefs_(prefs), timer_(new QTimer(this)), saved_(placed) {
    timer_->setSingleShot(true);
    timer_->setInterval(kSaveDelayMs);
    connect(timer_, &QTimer::timeout, this, &OverlayPositionKeeper::save);
    window->installEventFilter(this);
}

OverlayPositionKeeper::~OverlayPositionKeeper() {
    // Closing right after a drag must not lose it.
    save();
}

bool OverlayPositionKeeper::eventFilter(QObject* watched, QEvent* event) {
    // Moves of a hidden window are the toolkit's own bookkeeping, not the
    // user's; only where the visible window ends up is remembered.
    if (event->type() == QEvent::Move && watched == window_ && window_->isVisible() && window_->pos() != saved_) {
        pending_ = window_->pos();
        dirty_ = true;
        timer_->start();
    }
    return false;
}

void OverlayPositionKeeper::save() {
    if (!dirty_ || !prefs_) return;
    dirty_ = false;
    saved_ = pending_;
    prefs_->set(QString::fromUtf8(kOverlayPositionKey), QJsonObject{{"x", saved_.x()}, {"y", saved_.y()}});
    // A failed write leaves the old spot; the overlay still works.
    (void)prefs_->save();
}

}  // namespace velicor::host
