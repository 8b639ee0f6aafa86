// A thin layer over the Tcl/Tk 8.6 C API. Every call is an argument vector of
// Tcl_Obj values evaluated with Tcl_EvalObjv: data never becomes script text,
// so no text can change what a call does.
#pragma once

#include <tcl.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace draftsrt::tk {

// A failed Tcl call; the message is the interpreter's result.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tcl's own initialisation failed (its script library could not be used);
// Tk's failures are plain TclErrors.
class TclInitError : public TclError {
 public:
  using TclError::TclError;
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

// A counted hold on an interpreter: its memory stays valid while held, so a
// holder that outlives the Interp can still ask whether it was deleted.
class InterpHold {
 public:
  explicit InterpHold(Tcl_Interp* interp) noexcept;
  InterpHold(const InterpHold& other) noexcept : InterpHold(other.interp_) {}
  InterpHold& operator=(const InterpHold&) = delete;
  ~InterpHold();
  Tcl_Interp* get() const noexcept { return interp_; }
  // False once the interpreter has been deleted, or is being deleted.
  bool alive() const noexcept;

 private:
  Tcl_Interp* interp_;
};

// Owns one Tcl command: destroying the token deletes the command, and a
// command that Tcl deletes first (rename, namespace delete, the interpreter
// going) leaves the token empty. The action lives exactly as long as the
// command, so no command is ever left pointing at freed memory.
class Command {
 public:
  Command() noexcept = default;
  Command(Command&& other) noexcept;
  Command& operator=(Command&& other) noexcept;
  ~Command();

  // Deletes the command now, if it is still there.
  void reset() noexcept;
  bool exists() const noexcept { return closure_ != nullptr; }

 private:
  friend class Interp;
  struct Closure;
  Command(Tcl_Interp* interp, Closure* closure, Tcl_Command token) noexcept;
  static void deleted(ClientData data) noexcept;
  static int trampoline(ClientData data, Tcl_Interp*, int, Tcl_Obj* const[]);

  Tcl_Interp* interp_ = nullptr;
  Closure* closure_ = nullptr;
  Tcl_Command token_ = nullptr;
};

// The one interpreter of the process, with Tk loaded into it.
class Interp {
 public:
  // Initialises Tcl and Tk; throws TclError with the interpreter's message,
  // TclInitError when Tcl's own initialisation failed.
  explicit Interp(const char* argv0);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const noexcept { return interp_; }

  // Evaluates one command at global level; throws TclError on failure.
  Obj call(std::initializer_list<Obj> args);

  // Registers a command that runs action, owned by the returned token. This
  // is where a window callback's failure is caught: it is reported on
  // standard error and the command still returns normally, so Tk shows no
  // error dialog and the event loop goes on.
  [[nodiscard]] Command createCommand(const std::string& name, std::function<void()> action);

  // Runs Tk's event loop until every main window has been destroyed.
  void mainloop();

 private:
  Tcl_Interp* interp_;
};

// A Tcl variable that owns a global name; unset when its owner goes, unless
// the interpreter went first.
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
  InterpHold interp_;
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

// A classic Tk frame widget that owns the commands its widgets run. Going,
// it deletes those commands and then destroys its widget (and the widgets
// inside it); a derived class whose members are Tk variables calls destroy()
// in its own destructor, so that the widgets go before the variables they
// show.
class Frame {
 public:
  // A frame named path; the caller picks a path inside the master window.
  Frame(Interp& interp, std::string path);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const std::string& path() const noexcept { return path_; }
  Interp& interp() const noexcept { return interp_; }
  void mainloop() { interp_.mainloop(); }

  // Deletes the frame's commands and destroys its widget; safe to call again,
  // and after the interpreter has gone.
  void destroy() noexcept;

 protected:
  // A command that lives as long as the frame.
  void createCommand(const std::string& name, std::function<void()> action);

  Interp& interp_;
  std::string path_;

 private:
  InterpHold hold_;
  std::vector<Command> commands_;
  bool destroyed_ = false;
};

}  // namespace draftsrt::tk
