#pragma once
// Lambdas joined into one visitor for std::visit; with no generic lambda among
// them, a variant alternative without its own handler is a compile error.
namespace velicor {

template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace velicor
