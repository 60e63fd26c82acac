// Numeric constants shared by the updates.
//
// Long products of probabilities are held as a running product and a sum of logarithms: when
// the product falls below a floor, its logarithm is added to the sum and the product restarts
// at 1. Two floors are in use, and every such product takes one of them from here.
#pragma once

// The likelihood of the data given Q and P (CalcLike, and the origin update that forms the
// same value as it draws; one running product per line of an individual, the lines' logs
// added in order) and the no-admixture cluster likelihood.
inline constexpr double kLikeFloor = 1e-100;

// Every other running product: the ancestry updates' individual likelihoods, Alpha's prior of
// Q (which also raises each proportion to at least this value), the population-information
// update, and the linkage passes, which divide a locus's probabilities by it when they sum
// below it. The square root of kLikeFloor, exactly.
inline constexpr double kProductFloor = 1e-50;

// The smallest allele frequency kept after a draw of P, so that no allele is ever impossible
// in a cluster.
inline constexpr double kFreqFloor = 1e-20;
