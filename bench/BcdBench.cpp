// What money arithmetic costs per call: sums run once per sale line of every
// imported document, VAT splits and texts once per total in reports.
#include "BcdCore.h"
#include "bcdCalculus.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Turns two-digit groups into bytes, the first group into b[0]. Group i starts at character 3 * i,
// so the text needs T::size groups with exactly one character between them. Reading them as hex
// gives packed BCD: "34" becomes 0x34, one decimal digit in each half.
template <typename T>
T make(const char *hex)
{
    T v;
    for (int i = 0; i < T::size; ++i) {
        unsigned byte = 0;
        std::sscanf(hex + 3 * i, "%2x", &byte);
        v.b[i] = static_cast<quint8>(byte);
    }
    return v;
}

// A sale line of 1 234,56 and a day's total of 98 765 432,10.
const tBcdVal kLine = make<tBcdVal>("00 00 00 12 34 56");
const tBcdVal kTotal = make<tBcdVal>("00 09 87 65 43 21");
// The digits of kLine behind six more zero bytes, so add6 and add12 add the same amount at two
// widths.
const tBcdValEx kLineEx = make<tBcdValEx>("00 00 00 00 00 00 00 00 00 12 34 56");
const tBcdValEx kTotalEx = make<tBcdValEx>("00 00 00 00 00 00 00 09 87 65 43 21");

void add6(benchmark::State &state)
{
    // Lives outside the loop: each addition builds on the one before, as in a running total, and
    // the digits that carry change on the way.
    tBcdVal sum;
    for (auto _ : state) {
        BcdAdd(&sum, &kLine);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(add6);

void add12(benchmark::State &state)
{
    tBcdValEx sum;
    for (auto _ : state) {
        BcdAdd(&sum, &kLineEx);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(add12);

// The mixed case between add6 and add12: a six-byte amount added into a twelve-byte sum.
void amtExAddAmt(benchmark::State &state)
{
    tBcdValEx sum;
    for (auto _ : state) {
        bcdCalculus::AmtExAddAmt(&sum, &kLine);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(amtExAddAmt);

void mulTotals(benchmark::State &state)
{
    // 23.00 with two decimals. As plain digits 987654321 x 2300 = 2271604938300, thirteen digits
    // where a six-byte value holds twelve, hence the wide type.
    const tBcdValEx rate = make<tBcdValEx>("00 00 00 00 00 00 00 00 00 00 23 00");
    tBcdValEx product;
    for (auto _ : state) {
        BcdMul(&product, &kTotalEx, &rate);
        benchmark::DoNotOptimize(product);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(mulTotals);

void divTotals(benchmark::State &state)
{
    // The VAT division of a day's total at 23 %.
    tBcdValEx product;
    const tBcdValEx rate = make<tBcdValEx>("00 00 00 00 00 00 00 00 00 00 23 00");
    // Multiplied once before the loop, so that the division alone is timed.
    BcdMul(&product, &kTotalEx, &rate);
    // 123.00, the gross as a percentage of the net. As plain digits 2271604938300 / 12300 is
    // 184683328 with 3900 left over, so the remainder is not zero.
    const tBcdValEx divisor = make<tBcdValEx>("00 00 00 00 00 00 00 00 00 01 23 00");
    tBcdValEx quotient, remainder;
    for (auto _ : state) {
        BcdDiv(&quotient, &product, &divisor, &remainder);
        benchmark::DoNotOptimize(quotient);
        benchmark::DoNotOptimize(remainder);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(divTotals);

void calcVat2(benchmark::State &state)
{
    tBcdVal vat, net;
    for (auto _ : state) {
        // The rate is packed BCD too: 0x2300 carries the digits 23 00 and is not the number 2300.
        bcdCalculus::BFCalcVat2(&vat, &net, kTotal, 0x2300);
        benchmark::DoNotOptimize(vat);
        benchmark::DoNotOptimize(net);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(calcVat2);

void valMulRound(benchmark::State &state)
{
    // Price times a quantity with three decimals.
    const tBcdVal quantity = make<tBcdVal>("00 00 00 01 25 00");
    tBcdVal out;
    for (auto _ : state) {
        // 1 234,56 times 12.500 is 15 432,00: as digits 123456 x 12500 = 1543200000, and the
        // quantity's three decimals come off the end.
        bcdCalculus::ValMulRound(&out, &kLine, &quantity, 3);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(valMulRound);

void bcd2AscStr(benchmark::State &state)
{
    for (auto _ : state) {
        QString text = bcdCalculus::Bcd2AscStr(&kTotal, 2);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bcd2AscStr);

void amtToVerbaly(benchmark::State &state)
{
    // Made once outside the loop, so the timing covers the wording and not this string.
    const QString currency = QStringLiteral("zł");
    for (auto _ : state) {
        QString words = bcdCalculus::BFAmtToVerbaly(kTotal, currency);
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(amtToVerbaly);

} // namespace

BENCHMARK_MAIN();
