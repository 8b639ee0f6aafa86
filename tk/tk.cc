#include "tk/tk.h"

#include <tk.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace draftsrt::tk {

namespace {

Tcl_Encoding utf8() {
  static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

// Tcl keeps NUL as C0 80 and characters beyond the BMP as surrogate pairs;
// text without those bytes means the same in both forms and needs no copy.
bool needsConversionIn(std::string_view text) {
  for (unsigned char c : text)
    if (c == 0 || c >= 0xF0) return true;
  return false;
}

bool needsConversionOut(std::string_view text) {
  for (unsigned char c : text)
    if (c == 0xC0 || c == 0xED) return true;
  return false;
}

// Nothing may leave a callback for Tcl's C code, not even a failure to report.
void reportCallbackError(std::exception_ptr error) noexcept {
  constexpr std::string_view heading = "draftsrt: an error occurred in a window callback\n";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    try {
      platform::reportError(std::string(heading) + platform::describe(e) + "\n");
      return;
    } catch (...) {
    }
  } catch (...) {
  }
  platform::reportError(heading);
  platform::reportError("unknown error\n");
}

}  // namespace

InterpHold::InterpHold(Tcl_Interp* interp) noexcept : interp_(interp) { Tcl_Preserve(interp_); }

InterpHold::~InterpHold() { Tcl_Release(interp_); }

bool InterpHold::alive() const noexcept { return !Tcl_InterpDeleted(interp_); }

// The action of one command. Tcl may delete a command while its action runs
// (the action destroys its own window); the closure then waits for the
// action to return before it goes.
struct Command::Closure {
  std::function<void()> action;
  Command* owner = nullptr;
  int running = 0;
  bool deleted = false;
};

// The token holds the interpreter, so that deleting the command stays valid
// however late the token goes.
Command::Command(Tcl_Interp* interp, Closure* closure, Tcl_Command token) noexcept
    : interp_(interp), closure_(closure), token_(token) {
  Tcl_Preserve(interp_);
  closure_->owner = this;
}

Command::Command(Command&& other) noexcept
    : interp_(std::exchange(other.interp_, nullptr)),
      closure_(std::exchange(other.closure_, nullptr)),
      token_(std::exchange(other.token_, nullptr)) {
  if (closure_ != nullptr) closure_->owner = this;
}

Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    reset();
    if (interp_ != nullptr) Tcl_Release(interp_);
    interp_ = std::exchange(other.interp_, nullptr);
    closure_ = std::exchange(other.closure_, nullptr);
    token_ = std::exchange(other.token_, nullptr);
    if (closure_ != nullptr) closure_->owner = this;
  }
  return *this;
}

Command::~Command() {
  reset();
  if (interp_ != nullptr) Tcl_Release(interp_);
}

void Command::reset() noexcept {
  // Deleting the command runs deleted(), which empties this token.
  if (closure_ != nullptr) Tcl_DeleteCommandFromToken(interp_, token_);
}

void Command::deleted(ClientData data) noexcept {
  auto* closure = static_cast<Closure*>(data);
  if (closure->owner != nullptr) {
    closure->owner->closure_ = nullptr;
    closure->owner->token_ = nullptr;
    closure->owner = nullptr;
  }
  if (closure->running > 0)
    closure->deleted = true;
  else
    delete closure;
}

int Command::trampoline(ClientData data, Tcl_Interp*, int, Tcl_Obj* const[]) {
  auto* closure = static_cast<Closure*>(data);
  ++closure->running;
  try {
    closure->action();
  } catch (...) {
    reportCallbackError(std::current_exception());
  }
  if (--closure->running == 0 && closure->deleted) delete closure;
  return TCL_OK;
}

Obj::Obj(std::string_view text) {
  if (!needsConversionIn(text)) {
    obj_ = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
  } else {
    Tcl_DString internal;
    Tcl_ExternalToUtfDString(utf8(), text.data(), static_cast<int>(text.size()), &internal);
    obj_ = Tcl_NewStringObj(Tcl_DStringValue(&internal), Tcl_DStringLength(&internal));
    Tcl_DStringFree(&internal);
  }
  Tcl_IncrRefCount(obj_);
}

Obj::Obj(long long value) : obj_(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))) { Tcl_IncrRefCount(obj_); }

Obj::Obj(Tcl_Obj* obj, Adopt) : obj_(obj) { Tcl_IncrRefCount(obj_); }

Obj Obj::borrow(Tcl_Obj* obj) { return Obj(obj, Adopt{}); }

Obj::Obj(const Obj& other) : obj_(other.obj_) { Tcl_IncrRefCount(obj_); }

Obj::Obj(Obj&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }

Obj& Obj::operator=(Obj other) noexcept {
  std::swap(obj_, other.obj_);
  return *this;
}

Obj::~Obj() {
  if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
}

std::string Obj::str() const {
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj_, &length);
  std::string_view text(bytes, static_cast<std::size_t>(length));
  if (!needsConversionOut(text)) return std::string(text);
  Tcl_DString external;
  Tcl_UtfToExternalDString(utf8(), bytes, length, &external);
  std::string out(Tcl_DStringValue(&external), static_cast<std::size_t>(Tcl_DStringLength(&external)));
  Tcl_DStringFree(&external);
  return out;
}

Interp::Interp(const char* argv0) {
  Tcl_FindExecutable(argv0);
  interp_ = Tcl_CreateInterp();
  if (interp_ == nullptr) throw TclError("cannot create a Tcl interpreter");
  auto message = [this](const char* what) {
    std::string text = std::string(what) + ": " + Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    return text;
  };
  if (Tcl_Init(interp_) == TCL_ERROR) throw TclInitError(message("cannot initialise Tcl"));
  if (Tk_Init(interp_) == TCL_ERROR) throw TclError(message("cannot initialise Tk"));
}

Interp::~Interp() {
  if (!Tcl_InterpDeleted(interp_) && Tk_MainWindow(interp_) != nullptr) {
    try {
      call({"destroy", "."});
    } catch (...) {
      // The interpreter goes anyway; a window that would not go goes with it.
    }
  }
  Tcl_DeleteInterp(interp_);
}

Obj Interp::call(std::initializer_list<Obj> args) {
  Tcl_Obj* objv[16];
  if (args.size() > sizeof objv / sizeof *objv) throw std::length_error("too many arguments for one Tcl call");
  int objc = 0;
  for (const Obj& arg : args) objv[objc++] = arg.get();
  if (Tcl_EvalObjv(interp_, objc, objv, TCL_EVAL_GLOBAL) != TCL_OK) {
    std::string message = Obj::borrow(Tcl_GetObjResult(interp_)).str();
    Tcl_ResetResult(interp_);
    throw TclError(message);
  }
  return Obj::borrow(Tcl_GetObjResult(interp_));
}

Command Interp::createCommand(const std::string& name, std::function<void()> action) {
  auto closure = std::make_unique<Command::Closure>();
  closure->action = std::move(action);
  Tcl_Command token = Tcl_CreateObjCommand(interp_, name.c_str(), Command::trampoline, closure.get(), Command::deleted);
  return Command(interp_, closure.release(), token);
}

void Interp::mainloop() { Tk_MainLoop(); }

Var::Var(Interp& interp, std::string name) : interp_(interp.raw()), name_(std::move(name)) {}

Var::~Var() {
  if (interp_.alive()) Tcl_UnsetVar2(interp_.get(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

void Var::setObj(const Obj& value) {
  if (Tcl_SetVar2Ex(interp_.get(), name_.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
      nullptr)
    throw TclError(Tcl_GetStringResult(interp_.get()));
}

Obj Var::getObj() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp_.get(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw TclError(Tcl_GetStringResult(interp_.get()));
  return Obj::borrow(value);
}

StringVar::StringVar(Interp& interp, std::string name, std::string_view value) : Var(interp, std::move(name)) {
  set(value);
}

IntVar::IntVar(Interp& interp, std::string name, long long value) : Var(interp, std::move(name)) { set(value); }

long long IntVar::get() const {
  Obj value = getObj();
  Tcl_WideInt number = 0;
  if (Tcl_GetWideIntFromObj(interp_.get(), value.get(), &number) != TCL_OK) {
    std::string message = Tcl_GetStringResult(interp_.get());
    Tcl_ResetResult(interp_.get());
    throw TclError("variable " + name_ + ": " + message);
  }
  return number;
}

Frame::Frame(Interp& interp, std::string path) : interp_(interp), path_(std::move(path)), hold_(interp.raw()) {
  interp_.call({"frame", path_});
}

Frame::~Frame() { destroy(); }

void Frame::createCommand(const std::string& name, std::function<void()> action) {
  commands_.reserve(commands_.size() + 1);
  commands_.push_back(interp_.createCommand(name, std::move(action)));
}

void Frame::destroy() noexcept {
  if (destroyed_) return;
  destroyed_ = true;
  // The commands first: nothing can run an action of a frame that is going.
  commands_.clear();
  if (!hold_.alive()) return;
  // Evaluated here rather than through call(), which may throw. A widget
  // that is already gone (its master was destroyed) is fine.
  Obj destroy("destroy"), path(path_);
  Tcl_Obj* objv[] = {destroy.get(), path.get()};
  Tcl_EvalObjv(hold_.get(), 2, objv, TCL_EVAL_GLOBAL);
  Tcl_ResetResult(hold_.get());
}

}  // namespace draftsrt::tk
