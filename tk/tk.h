// A thin layer over the Tcl/Tk 8.6 C API. Every call is an argument vector of
// Tcl_Obj values evaluated with Tcl_EvalObjv: data never becomes script text,
// so no text can change what a call does.
#pragma once

#include <tcl.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace draftsrt::tk {

// A failed Tcl call; the message is the interpreter's result.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An owned reference to a Tcl value.
class Obj {
 public:
  Obj(std::string_view text);  // NOLINT: implicit, so calls read naturally
  Obj(const char* text) : Obj(std::string_view(text)) {}
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(int value) : Obj(static_cast<long long>(value)) {}
  Obj(long value) : Obj(static_cast<long long>(value)) {}
  Obj(long long value);
  Obj(unsigned long value) : Obj(static_cast<long long>(value)) {}
  Obj(unsigned long long value) : Obj(static_cast<long long>(value)) {}
  // Takes a new reference to obj.
  static Obj borrow(Tcl_Obj* obj);

  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  Tcl_Obj* get() const noexcept { return obj_; }
  // The value as standard UTF-8.
  std::string str() const;

 private:
  struct Adopt {};
  Obj(Tcl_Obj* obj, Adopt);
  Tcl_Obj* obj_;
};

// "<type>: <message>" for an exception, the type named as the program knows it.
std::string describe(const std::exception& e);

// The one interpreter of the process, with Tk loaded into it.
class Interp {
 public:
  // Initialises Tcl and Tk; throws TclError with the interpreter's message.
  explicit Interp(const char* argv0);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const noexcept { return interp_; }

  // Evaluates one command at global level; throws TclError on failure.
  Obj call(std::initializer_list<Obj> args);

  // Registers a command that runs action. This is where a window callback's
  // failure is caught: it is reported on standard error and the command still
  // returns normally, so Tk shows no error dialog and the event loop goes on.
  void createCommand(const std::string& name, std::function<void()> action);

  // Runs Tk's event loop until every main window has been destroyed.
  void mainloop();

 private:
  Tcl_Interp* interp_;
};

// A Tcl variable that owns a global name; unset when its owner goes.
class Var {
 public:
  Var(Interp& interp, std::string name);
  ~Var();
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;

  const std::string& name() const noexcept { return name_; }
  void setObj(const Obj& value);
  Obj getObj() const;

 protected:
  Interp& interp_;
  std::string name_;
};

class StringVar : public Var {
 public:
  StringVar(Interp& interp, std::string name, std::string_view value = "");
  void set(std::string_view value) { setObj(Obj(value)); }
  std::string get() const { return getObj().str(); }
};

class IntVar : public Var {
 public:
  IntVar(Interp& interp, std::string name, long long value = 0);
  void set(long long value) { setObj(Obj(value)); }
  // Throws TclError when the variable holds no integer.
  long long get() const;
};

// A classic Tk frame widget.
class Frame {
 public:
  // A frame named path; the caller picks a path inside the master window.
  Frame(Interp& interp, std::string path);
  const std::string& path() const noexcept { return path_; }
  Interp& interp() const noexcept { return interp_; }
  void mainloop() { interp_.mainloop(); }

 protected:
  Interp& interp_;
  std::string path_;
};

}  // namespace draftsrt::tk
