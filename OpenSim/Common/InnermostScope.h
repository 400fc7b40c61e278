#ifndef OPENSIM_INNERMOST_SCOPE_H_
#define OPENSIM_INNERMOST_SCOPE_H_
/** @file
 * The pattern of the objects that a run opens for its whole length (its warnings, the step
 * reuse, its result files): while one lives it is what every operation of the run reaches
 * without being handed it, the innermost of them when several are open, and the one it was
 * opened within is back when it closes.
 *
 * A class T derives from InnermostScope<T> and keeps the process-wide pointer in a function of
 * its own source file, so that every library that reaches the scope sees the same one:
 * @code
 *   class Record : public InnermostScope<Record> {
 *       friend class InnermostScope<Record>;
 *       static Record*& innermostSlot();   // in Record.cpp: static Record* open; return open;
 *   };
 * @endcode
 * Scopes are process-wide, as a run is; they are opened and closed on one thread, innermost
 * first.
 */

namespace OpenSim {

template <class T>
class InnermostScope {
public:
    InnermostScope(const InnermostScope&) = delete;
    InnermostScope& operator=(const InnermostScope&) = delete;

    /** The innermost T open now, or null. */
    static T* current() { return T::innermostSlot(); }

    /** The T this one was opened within, or null. */
    T* outer() const { return _outer; }

    /** The outermost T open now, or null. */
    static T* outermost() {
        T* scope = current();
        while (scope && scope->outer()) scope = scope->outer();
        return scope;
    }

protected:
    InnermostScope() : _outer(T::innermostSlot()) { T::innermostSlot() = static_cast<T*>(this); }
    ~InnermostScope() { T::innermostSlot() = _outer; }

private:
    T* _outer;
};

}  // namespace OpenSim
#endif
