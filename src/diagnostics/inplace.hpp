#pragma once
#include <atomic>
#include <memory>

// An object in place for its owner's lifetime, for code that cannot be handed
// it: a WinEvent hook's callback, a window query deep in a system callback,
// the crash filter. The owner makes it and, while it lives, Current() gives
// it to any thread. Only one at a time: a second owner while the first lives
// holds nothing, and Current() keeps giving the first. Create the owner
// before, and destroy it after, every hook and thread that reaches the
// object. The one process-wide pointer per kind is here, and nowhere else.
template <typename T> class InPlace
{
public:
	InPlace() : object_(std::make_unique<T>())
	{
		T *expected = nullptr;
		if (!current_.compare_exchange_strong(expected, object_.get(), std::memory_order_acq_rel)) {
			// A second one would never be asked; this one stays unused.
			object_.reset();
		}
	}
	~InPlace()
	{
		if (object_) {
			current_.store(nullptr, std::memory_order_release);
		}
	}
	InPlace(const InPlace &) = delete;
	InPlace &operator=(const InPlace &) = delete;

	// The object of the owner in place, or null.
	static T *Current() noexcept { return current_.load(std::memory_order_acquire); }
	// This owner's object, for the owner to hand to what it calls; null when
	// another one was in place first.
	T *get() const noexcept { return object_.get(); }

private:
	std::unique_ptr<T> object_;
	static inline constinit std::atomic<T *> current_ = nullptr;
};
