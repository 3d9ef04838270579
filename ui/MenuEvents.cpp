/*
 * Keeps one process-wide queue of menu events plus the event now being read. Polling moves the
 * oldest entry into the current slot, whose source stays referenced until the next poll or reset.
 */
#include "ui/MenuEvents.h"

#include <deque>

#include "ui/Menu.h"

namespace {

struct TMenuEvent {
  int ID = 0;
  ObjectRef Source;
  int Data = 0;
};

struct TMenuEventQueue {
  std::deque<TMenuEvent> queue;
  TMenuEvent current;
};

TMenuEventQueue& Q() {
  static TMenuEventQueue q;
  return q;
}

}  // namespace

void EmitMenuEvent(int id, ObjectRef source, int data) {
  TMenuEventQueue& q = Q();
  // At 1024 waiting events the oldest goes before the new one is added, so the queue never exceeds
  // the limit.
  if (q.queue.size() >= MENU_EVENT_QUEUE_LIMIT) q.queue.pop_front();
  q.queue.push_back({id, std::move(source), data});
}

int PollMenuEvent() {
  TMenuEventQueue& q = Q();
  if (q.queue.empty()) {
    // Also releases the last event's source.
    q.current = {};
    return 0;
  }
  q.current = std::move(q.queue.front());
  q.queue.pop_front();
  return 1;
}

int EventID() { return Q().current.ID; }
ObjectRef EventSource() { return Q().current.Source; }
int EventData() { return Q().current.Data; }
bool EventFrom(const TObject* source) { return source && Q().current.Source.get() == source; }

void ProcessMenuEvents() {
  while (PollMenuEvent()) TMenuScreen::ProcessActiveEvent();
}

size_t QueuedMenuEvents() { return Q().queue.size(); }

void ResetMenuEvents() {
  Q().queue.clear();
  Q().current = {};
}
