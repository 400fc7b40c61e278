// Storage numerics: padding, resampling and low-pass filtering of recorded motions.
#include "Storage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include <SimTKmath.h>

#include "Exception.h"
#include "GCVSpline.h"
#include "IO.h"
#include "Messages.h"
#include "Signal.h"

namespace OpenSim {

namespace {
// A resampling step this many times below the storage's typical step comes from a mistimed
// sample, not from the recording: it would turn a short motion into millions of rows. Relative,
// so that a long recording keeps every row at its own step.
constexpr double kFarBelowTypicalStep = 1000.0;

/** The median of the steps between successive times of rows that are in increasing time. */
double typicalStep(const std::vector<StateVector>& rows) {
    std::vector<double> steps(rows.size() - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) steps[i - 1] = rows[i].getTime() - rows[i - 1].getTime();
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}
}  // namespace

//=============================================================================
// Numerics
//=============================================================================
void Storage::pad(int n) {
    fillRows();
    if (n <= 0) return;
    if (getSize() < 2) {
        warn("Storage.pad: storage \"", _name, "\" has fewer than 2 rows;", " nothing padded.");
        return;
    }
    const int nValues = getSmallestNumberOfStates();
    int remaining = n;
    while (remaining > 0) {
        const int size = getSize();
        const int step = std::min(remaining, size - 1);
        std::vector<StateVector> out;
        out.reserve(static_cast<std::size_t>(size + 2 * step));
        std::vector<double> buffer(static_cast<std::size_t>(nValues) + 1);
        auto reflect = [&](const StateVector& about, const StateVector& mirrored) {
            const double* a = about.getData().get();
            const double* m = mirrored.getData().get();
            for (int k = 0; k < nValues; ++k)
                buffer[static_cast<std::size_t>(k)] = 2.0 * a[k] - m[k];
            out.emplace_back(2.0 * about.getTime() - mirrored.getTime(), nValues, buffer.data());
        };
        const StateVector& first = _rows.front();
        for (int k = 0; k < step; ++k) reflect(first, _rows[static_cast<std::size_t>(step - k)]);
        for (const StateVector& row : _rows)
            out.emplace_back(row.getTime(), nValues, row.getData().get());
        const StateVector& last = _rows.back();
        for (int k = 0; k < step; ++k)
            reflect(last, _rows[static_cast<std::size_t>(size - 2 - k)]);
        _rows.swap(out);
        remaining -= step;
    }
    _lastIndex = 0;
}

double Storage::resample(double dt, int degree) {
    fillRows();
    const int size = getSize();
    if (size < 2) return dt;
    if (!(dt > 0) || !std::isfinite(dt))
        throw Exception("Storage.resample: the step " + std::to_string(dt) +
                        " is not a positive number.");
    for (int i = 1; i < size; ++i)
        if (!(_rows[static_cast<std::size_t>(i)].getTime() >
              _rows[static_cast<std::size_t>(i - 1)].getTime()))
            throw Exception("Storage.resample: times of storage \"" + _name +
                            "\" do not increase at row " + std::to_string(i) + ".");

    const double tFirst = getFirstTime();
    const double tLast = getLastTime();
    // The spline fitter never returns for two times as close as rounding over the whole span.
    for (int i = 1; i < size; ++i) {
        const double step = _rows[static_cast<std::size_t>(i)].getTime() - _rows[static_cast<std::size_t>(i - 1)].getTime();
        if (step < (tLast - tFirst) * 1e-14)
            throw Exception("Storage.resample: times of storage \"" + _name + "\" at rows " + std::to_string(i - 1) +
                            " and " + std::to_string(i) + " are too close together (" + IO::FormatRoundTrip(step) +
                            " apart over a span of " + IO::FormatRoundTrip(tLast - tFirst) + ") to be splined.");
    }
    const double typical = typicalStep(_rows);
    if (dt * kFarBelowTypicalStep < typical) {
        warn("Storage.resample: step ", dt, " of storage \"", _name, "\" is more than ", kFarBelowTypicalStep,
             " times below its typical step ", typical, " (a mistimed sample?); using ", typical, ".");
        dt = typical;
    }

    // A time far from the others (a gap of hours in a recording of milliseconds) asks for rows no
    // memory holds: refused, naming the widest gap, rather than resampled.
    const double rowsAsked = (tLast - tFirst) / dt;
    if (rowsAsked > kFarBelowTypicalStep * static_cast<double>(size)) {
        int widest = 1;
        for (int i = 2; i < size; ++i)
            if (_rows[static_cast<std::size_t>(i)].getTime() - _rows[static_cast<std::size_t>(i - 1)].getTime() >
                _rows[static_cast<std::size_t>(widest)].getTime() - _rows[static_cast<std::size_t>(widest - 1)].getTime())
                widest = i;
        throw Exception("Storage.resample: storage \"" + _name + "\" resampled at the step " + IO::FormatRoundTrip(dt) +
                        " over its span of " + IO::FormatRoundTrip(tLast - tFirst) + " s would have " +
                        IO::FormatRoundTrip(std::floor(rowsAsked) + 1) + " rows, more than " +
                        IO::FormatRoundTrip(kFarBelowTypicalStep) + " times its " + std::to_string(size) +
                        ": its times jump from " + IO::FormatRoundTrip(_rows[static_cast<std::size_t>(widest - 1)].getTime()) +
                        " to " + IO::FormatRoundTrip(_rows[static_cast<std::size_t>(widest)].getTime()) + " at row " +
                        std::to_string(widest) + " (a mistimed sample?).");
    }

    // GCVSpline's degree convention: half-order m = (degree+1)/2, spline degree 2m-1; a short
    // storage gets the highest order its points support.
    int m = std::max(1, std::min(4, (degree + 1) / 2));
    m = std::min(m, size / 2);

    std::vector<double> newTimes;
    newTimes.reserve(static_cast<std::size_t>((tLast - tFirst) / dt) + 2);
    for (double x = tFirst; x <= tLast; x += dt) newTimes.push_back(x);

    const int nValues = getSmallestNumberOfStates();
    // Every column shares the times: one fit for all of them.
    std::vector<double> x(static_cast<std::size_t>(size));
    std::vector<double> y(static_cast<std::size_t>(size) * static_cast<std::size_t>(nValues));
    for (int i = 0; i < size; ++i) {
        const StateVector& row = _rows[static_cast<std::size_t>(i)];
        x[static_cast<std::size_t>(i)] = row.getTime();
        const double* data = row.getData().get();
        for (int c = 0; c < nValues; ++c) y[static_cast<std::size_t>(c) * size + i] = data[c];
    }
    // x and y hold all that rows of one width say: a long storage's rows go before the fit
    // needs its room, and come back from them, the same values, should it fail.
    bool uniform = true;
    for (const StateVector& row : _rows) uniform = uniform && row.getSize() == nValues;
    if (uniform) std::vector<StateVector>().swap(_rows);
    std::vector<double> coefficients;
    try {
        if (nValues > 0)
            OPENSIM_RETHROW_AS("Storage.resample: fitting splines to the columns of storage \"" + _name + "\"",
                               coefficients = GCVSpline::FitInterpolatingColumns(m, size, x.data(), nValues, y.data()));
    } catch (...) {
        if (uniform) {
            std::vector<double> values(static_cast<std::size_t>(nValues));
            _rows.reserve(static_cast<std::size_t>(size));
            for (int i = 0; i < size; ++i) {
                for (int c = 0; c < nValues; ++c) values[static_cast<std::size_t>(c)] = y[static_cast<std::size_t>(c) * size + i];
                _rows.emplace_back(x[static_cast<std::size_t>(i)], nValues, values.data());
            }
        }
        throw;
    }
    y = std::vector<double>();
    std::vector<StateVector>().swap(_rows);
    std::vector<StateVector> rows;
    rows.reserve(newTimes.size());
    for (double t : newTimes) rows.emplace_back(t, nValues, nullptr);
    // Evaluated as GCVSPL evaluates them, all columns of a row at once.
    std::vector<const double*> columns(static_cast<std::size_t>(nValues));
    for (int c = 0; c < nValues; ++c) columns[static_cast<std::size_t>(c)] = coefficients.data() + static_cast<std::size_t>(c) * size;
    for (StateVector& row : rows)
        GCVSpline::EvaluateColumns(0, m, size, x.data(), nValues, columns.data(), row.getTime(), row.getData().get());
    _rows.swap(rows);
    _lastIndex = 0;
    return dt;
}

void Storage::lowpassIIR(double fc) {
    fillRows();
    if (!(fc > 0)) {
        warn("Storage.lowpassIIR: cut-off frequency ", fc, " Hz is not positive; storage \"", _name,
             "\" is left unfiltered.");
        return;
    }
    if (getSize() < 4) {
        warn("Storage.lowpassIIR: storage \"", _name, "\" has fewer than 4 rows; not filtered.");
        return;
    }
    const double dtMin = getMinTimeStep();
    if (dtMin < SimTK::Eps) {
        warn("Storage.lowpassIIR: times of storage \"", _name, "\" decrease or repeat (smallest step ", dtMin,
             "); the storage cannot be resampled and is not filtered.");
        return;
    }
    const double dt = resample(dtMin, 5);
    const int size = getSize();
    if (size < 4) {
        warn("Storage.lowpassIIR: storage \"", _name, "\" has fewer than 4 rows; not filtered.");
        return;
    }
    const double fs = 1.0 / dt;
    if (fc >= 0.5 * fs) {
        const double lowered = 0.49 * fs;
        warn("Storage.lowpassIIR: cut-off frequency ", fc, " Hz is at or above half the sample frequency ", fs,
             " Hz; using ", lowered, " Hz.");
        fc = lowered;
    }
    const int nValues = getSmallestNumberOfStates();
    std::vector<double> signal(static_cast<std::size_t>(size));
    std::vector<double> filtered(static_cast<std::size_t>(size));
    for (int c = 0; c < nValues; ++c) {
        for (int i = 0; i < size; ++i)
            signal[static_cast<std::size_t>(i)] = _rows[static_cast<std::size_t>(i)].getData()[c];
        Signal::LowpassIIR(dt, fc, size, signal.data(), filtered.data());
        for (int i = 0; i < size; ++i)
            _rows[static_cast<std::size_t>(i)].getData()[c] = filtered[static_cast<std::size_t>(i)];
    }
}

}  // namespace OpenSim
