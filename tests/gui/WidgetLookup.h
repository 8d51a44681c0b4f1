// Finds a window's controls by their object names, as the tests reach them: the windows keep
// their fields private. A missing or ambiguous name fails the test at the caller's line.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QWidget>
#include <source_location>
#include <stdexcept>
#include <string>

namespace zarvo::test {

// Thrown after the failure is recorded, so that the test stops before it uses a null pointer.
class TMissingWidget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

template <class T>
QList<T*> NamedChildren(QObject* root, const char* name) {
  if (root) return root->findChildren<T*>(QString::fromUtf8(name));
  // No root: every top-level window and what it holds (a window with a parent, such as a modal
  // form, is found through its parent).
  QList<T*> found;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->parentWidget()) continue;
    if (auto* self = qobject_cast<T*>(top); self && top->objectName() == QString::fromUtf8(name)) found.append(self);
    found.append(top->findChildren<T*>(QString::fromUtf8(name)));
  }
  return found;
}

[[noreturn]] inline void FailLookup(const std::string& message, const std::source_location& where) {
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
  throw TMissingWidget(message);
}

}  // namespace detail

// The one object of type T named name under root (searched recursively; null root: under every
// top-level window). Works for any QObject: widgets, menu actions, a form's helper objects.
template <class T>
T* Widget(QObject* root, const char* name, std::source_location where = std::source_location::current()) {
  const QList<T*> found = detail::NamedChildren<T>(root, name);
  const std::string under =
      root ? " under \"" + root->objectName().toStdString() + "\" (" + root->metaObject()->className() + ")"
           : " in any top-level window";
  if (found.isEmpty())
    detail::FailLookup(std::string("no ") + T::staticMetaObject.className() + " named \"" + name + "\"" + under, where);
  if (found.size() > 1)
    detail::FailLookup(std::to_string(found.size()) + " objects named \"" + name + "\"" + under, where);
  return found.front();
}

}  // namespace zarvo::test
