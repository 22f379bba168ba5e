// A function's definition made from its body, a plain C++ function whose
// parameters are the function's own (`PyObject* page, PyObject* message`),
// with the names that the host sees written once, beside it:
//
//     PyObject* show_dialog(PyObject* page, PyObject* message) noexcept;
//     inline constexpr auto show_dialog_def = define<show_dialog>({
//         .name = "show_dialog",
//         .lines = {82, 87},
//         .doc = "エラーダイアログを表示する共通関数",
//         .params = {"page", "message"},
//         .locals = {"dlg"},
//     });
//
// The call path enters the body through enter<body>, which hands it the
// bound arguments as its parameters. A body that reads its own function
// object (the exit answers, for their record) takes it first, as Func*.
// The compiler checks the names against the body, and the lines: every
// line a function names is that of the same statement in the plain-Python
// twin of the module (twin/twins.py), which the tests hold each traceback
// entry against.
#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "callable.h"

namespace pdfm {

// The tag of the function whose body is Body, and its lines: a line in
// mm_to_pt is a LineIn<mm_to_pt>, what its helpers give back an
// OutcomeIn<mm_to_pt>.
template <auto Body>
struct BodyTag {};
template <auto Body>
using LineIn = LineOf<BodyTag<Body>>;
template <auto Body>
using OutcomeIn = OutcomeOf<BodyTag<Body>>;

// Names of parameters or other locals, in their order.
struct Names {
    const char* items[max_vars] = {};
    int count = 0;

    constexpr Names() = default;
    consteval Names(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (count < max_vars) items[count] = name;
            ++count;
        }
    }
};

// The definition line and the last line of a function.
struct Lines {
    int first;
    int last;
};

// What a definition says of its function, beside its body.
struct Declaration {
    const char* name;                 // the plain name
    const FuncDef* made_by = nullptr;  // for a function that each call of another makes
    Lines lines;
    const char* doc = nullptr;        // nullptr: __doc__ is None
    Names params = {};
    Names locals = {};
};

// What a body may look like: returns a new reference or nullptr, raises
// nothing of C++'s, takes PyObject* parameters, the first of which may be
// its own function object instead.
template <typename F>
struct BodySignature {
    static constexpr bool valid = false;
    static constexpr int params = 0;
};

template <typename... P>
inline constexpr bool first_is_self = false;
template <typename... P>
inline constexpr bool first_is_self<Func*, P...> = true;

template <typename... P>
struct BodySignature<PyObject* (*)(P...) noexcept> {
    static constexpr bool takes_self = first_is_self<P...>;
    static constexpr int params = static_cast<int>(sizeof...(P)) - (takes_self ? 1 : 0);
    static constexpr bool valid = (0 + ... + static_cast<int>(std::is_same_v<P, PyObject*>)) == params;
};

namespace detail {
// Reached only while the compiler makes a definition that breaks the rule
// each names, which makes that a compile error saying which.
void parameter_names_do_not_match_the_body() noexcept;
void a_function_ends_before_it_begins() noexcept;
void more_names_than_a_definition_holds() noexcept;

template <auto Body, std::size_t... I>
[[gnu::always_inline]] inline PyObject* call_with(Func* self, PyObject* const* args,
                                                   std::index_sequence<I...>) noexcept {
    if constexpr (BodySignature<decltype(Body)>::takes_self) {
        return Body(self, args[I]...);
    } else {
        (void)self;
        (void)args;
        return Body(args[I]...);
    }
}
}  // namespace detail

// The entry of the call path into Body.
template <auto Body>
PyObject* enter(Func* self, PyObject* const* args) noexcept {
    constexpr int count = BodySignature<decltype(Body)>::params;
    return detail::call_with<Body>(self, args, std::make_index_sequence<count>());
}

// What the pool makes for the function whose body is Body.
template <auto Body>
inline Made made_for{};

template <auto Body>
consteval DefOf<BodyTag<Body>> define(const Declaration& d) {
    using Signature = BodySignature<decltype(Body)>;
    static_assert(Signature::valid,
                  "a body is a noexcept function of PyObject* parameters (after its Func*, if it takes one) that "
                  "returns PyObject*");
    static_assert(Signature::params <= max_params, "more parameters than a call can bind");
    if (d.params.count != Signature::params) detail::parameter_names_do_not_match_the_body();
    if (d.lines.first > d.lines.last) detail::a_function_ends_before_it_begins();
    if (d.params.count + d.locals.count > max_vars) detail::more_names_than_a_definition_holds();
    DefOf<BodyTag<Body>> def{};
    def.name = d.name;
    def.made_by = d.made_by;
    def.doc = d.doc;
    for (int k = 0; k < d.params.count; ++k) def.vars[k] = d.params.items[k];
    for (int k = 0; k < d.locals.count; ++k) def.vars[d.params.count + k] = d.locals.items[k];
    def.nparams = d.params.count;
    def.nvars = d.params.count + d.locals.count;
    def.first_line = d.lines.first;
    def.last_line = d.lines.last;
    def.body = enter<Body>;
    def.made = &made_for<Body>;
    return def;
}

}  // namespace pdfm
