#include "tk/tk.h"

#include <cxxabi.h>
#include <tk.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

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

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? readable.get() : name;
}

struct Command {
  std::function<void()> action;
};

int trampoline(ClientData data, Tcl_Interp*, int, Tcl_Obj* const[]) {
  try {
    static_cast<Command*>(data)->action();
  } catch (const std::exception& e) {
    platform::reportError("draftsrt: an error occurred in a window callback\n" + describe(e) + "\n");
  } catch (...) {
    platform::reportError("draftsrt: an error occurred in a window callback\nunknown error\n");
  }
  return TCL_OK;
}

void deleteCommand(ClientData data) { delete static_cast<Command*>(data); }

}  // namespace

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

std::string describe(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

Interp::Interp(const char* argv0) {
  Tcl_FindExecutable(argv0);
  interp_ = Tcl_CreateInterp();
  if (interp_ == nullptr) throw TclError("cannot create a Tcl interpreter");
  auto fail = [this](const char* what) {
    std::string message = std::string(what) + ": " + Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    throw TclError(message);
  };
  if (Tcl_Init(interp_) == TCL_ERROR) fail("cannot initialise Tcl");
  if (Tk_Init(interp_) == TCL_ERROR) fail("cannot initialise Tk");
}

Interp::~Interp() {
  if (Tk_MainWindow(interp_) != nullptr) {
    try {
      call({"destroy", "."});
    } catch (const TclError&) {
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

void Interp::createCommand(const std::string& name, std::function<void()> action) {
  auto* command = new Command{std::move(action)};
  Tcl_CreateObjCommand(interp_, name.c_str(), trampoline, command, deleteCommand);
}

void Interp::mainloop() { Tk_MainLoop(); }

Var::Var(Interp& interp, std::string name) : interp_(interp), name_(std::move(name)) {}

Var::~Var() { Tcl_UnsetVar2(interp_.raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY); }

void Var::setObj(const Obj& value) {
  if (Tcl_SetVar2Ex(interp_.raw(), name_.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
      nullptr)
    throw TclError(Tcl_GetStringResult(interp_.raw()));
}

Obj Var::getObj() const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp_.raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) throw TclError(Tcl_GetStringResult(interp_.raw()));
  return Obj::borrow(value);
}

StringVar::StringVar(Interp& interp, std::string name, std::string_view value) : Var(interp, std::move(name)) {
  set(value);
}

IntVar::IntVar(Interp& interp, std::string name, long long value) : Var(interp, std::move(name)) { set(value); }

long long IntVar::get() const {
  Obj value = getObj();
  Tcl_WideInt number = 0;
  if (Tcl_GetWideIntFromObj(interp_.raw(), value.get(), &number) != TCL_OK) {
    std::string message = Tcl_GetStringResult(interp_.raw());
    Tcl_ResetResult(interp_.raw());
    throw TclError("variable " + name_ + ": " + message);
  }
  return number;
}

Frame::Frame(Interp& interp, std::string path) : interp_(interp), path_(std::move(path)) {
  interp_.call({"frame", path_});
}

}  // namespace draftsrt::tk
