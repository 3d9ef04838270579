// The menu event queue: what elements and dialogs report to their screens.
//
// An element posts an event with itself as the source; the engine's event
// pump (once per update tick, after the state's update) hands each queued
// event to the menus, which read it through EventID / EventSource while
// TMenuScreen::ProcessActiveEvent runs:
//
//   EmitMenuEvent(EVENT_MENUACTION, shared_from_this());   // in an element
//   ProcessMenuEvents();                                   // the engine's pump
//   if (EventID() == EVENT_MENUACTION && EventSource() == _startButton) ...
//
// Events posted while the pump runs are delivered in the same pump, in
// order; nothing is delivered re-entrantly. Main thread only.
#pragma once

#include <cstddef>

#include "platform/Object.h"

// The user event ids of the menus.
constexpr int EVENT_MENUACTION = 0x2001;        // an element was pressed, changed or chosen
constexpr int EVENT_MENUFOCUS = 0x2002;         // an element received the focus
constexpr int EVENT_MENUDIALOGCLOSED = 0x2003;  // a dialog finished closing
constexpr int EVENT_MENUTEXTENTER = 0x2004;     // Enter in a text box that keeps the focus

// Events kept while nobody pumps the queue (a server, a state without
// menus); beyond it the oldest are dropped.
constexpr size_t MENU_EVENT_QUEUE_LIMIT = 1024;

// Appends an event to the queue.
void EmitMenuEvent(int id, ObjectRef source, int data = 0);
// Makes the oldest queued event the current one; 0 (and no current event)
// when the queue is empty.
int PollMenuEvent();
// The current event's id, source and data (0, null, 0 when none).
int EventID();
ObjectRef EventSource();
int EventData();
// True when the current event's source is that object.
bool EventFrom(const TObject* source);
// Delivers every queued event to TMenuScreen::ProcessActiveEvent.
void ProcessMenuEvents();
// Events waiting (tests).
size_t QueuedMenuEvents();
// Drops every queued event and the current one.
void ResetMenuEvents();
