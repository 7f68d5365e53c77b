# cmake -DGENERATOR=<kernsel_table_generator> -DDATA=<data dir> -DWORK=<scratch dir> -P generator_rejects_bad_data.cmake
#
# Data that breaks a rule stops the table generator with a message naming the
# data file and line, and it writes nothing. Each case changes one line of a
# copy of the data and checks the platforms concerned.

# platforms to check [--kind gemm|gemv|fusion] @@ file @@ line text to replace @@ replacement @@ text the message must hold
set(cases
  "tpq150 --kind fusion@@fusion_tpq150.txt@@r 7392 2048 1 8192 4 | 16 |@@r 7392 2048 1 8192 4 | 17 |@@fusion_tpq150.txt:48: kernel index 17 outside the set's 17 kernels"
  "tpq150 --kind fusion@@fusion_tpq150.txt@@r 2048 8192 1 8192 8 | 0 |@@r 2048 8192 1 8192 4 | 0 |@@size key given twice"
  "tpq150 --kind fusion@@fusion_tpq150.txt@@expect kernels 11 rows 20@@expect kernels 11 rows 21@@set fuse_ag_bf16_bf16_fp32_tn_0_0 has 11 kernels and 20 rows"
  "tpq100 --kind gemv@@gemv_tpq100.txt@@k sgemvn_kernel 512 16 4 2 0 1@@k sgemvn_kernel 64 16 4 2 0 1@@tpq100 local fp32_n: kernel 0: block size"
  "tpy130 --kind gemv@@gemv_tpy130.txt@@pin fp16_t 62 1 1 | b16gemvt_kernel 64 64 2 1 0 1 | 0@@pin fp16_t 62 1 1 | b16gemvt_kernel 64 64 2 2 0 1 | 0@@tpy130 grid-point fp16_t: row (62, 1, 1)"
  "tpy130 --kind gemv@@gemv_tpy130.txt@@expect layer all 3 7771@@expect layer all 3 7772@@has 7771 keys"
  "tpy130 --kind gemv@@gemv_tpy130.txt@@pin tf32_n 4096 3840 3@@pin tf32_n 4096 3841 3@@not in the type's keys"
  "tpq100 --kind gemv@@gemv_tpq100.txt@@r 512 1000000 1 | 3 | 2@@r 512 1000000 1 | 3 | 0@@tpq100 local fp32_t: row (512, 1000000, 1): a split-k row"
  "tpq200 --kind gemv@@gemv_tpq200.txt@@r 5120 5120 1 | 3 | 0@@r 5120 5120 1 | 2 | 0@@kernel 3 is named by no row"
  "tpy130 --kind gemv@@gemv_tpy130.txt@@split-at 2558 1662 1@@split-at 2558 1663 1@@split-at key (2558, 1663, 1) is not"
  "tpy130 --kind gemv@@gemv_tpy130.txt@@compose fp16_t b16gemvt_wave_kernel 2 9 rows@@compose fp16_t b16gemvt_wave_kernel 2 9 unused 10 rows@@unused entries out of range"
  "tpq150 --kind gemv@@gemv_tpq150.txt@@figure tf32_t index 1407 2943 1 193@@figure tf32_t index 1407 2943 193@@figure <type> kernels"
  "tpq200 --kind gemm@@gemm_tpq200.txt@@q200 64x64x64_8m1n2k_256t : 256 64 64 64 8 1 2 | 0 | 12 | 12@@q200 64x64x64_8m1n2k_256t : 256 64 64 64 8 1 2 | 0 | 12 | 13@@gemm_tpq200.txt:"
  "tpy130 --kind gemm@@gemm_tpy130.txt@@pin both nn h16 8192 8192 1 8192 | @2 | 1 0 0@@pin both nn h16 8192 8192 1 8192 | @2 | 1 0 3@@split"
  "tpy130 --kind gemm@@gemm_tpy130.txt@@pin both tn h16 768 576 1 8192 | @6 | 0 1 3@@pin both tn h16 767 576 1 8192 | @6 | 0 1 3@@alignment"
  "tpy120 --kind gemm@@gemm_tpy120.txt@@keys both tn h16@@keys both tn h17@@gemm_tpy120.txt:"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@add both tt h16 builtin b16_tt_64x64x128_256t_1m1n2k_unalign_gemm | 0@@add both tt h16 builtin b32_tt_64x64x64_256t_1m1n2k_unalign_gemm | 0@@gemm_tpq100.txt:"
  "tpy130 --kind gemm@@gemm_tpy130.txt@@expect kernels 404@@expect kernels 403@@tpy130: 404 kernel entries"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@expect kernels 1731@@expect kernel 1731@@gemm_tpq100_64m.txt:"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@kernel-rows sb_1 nt i8 4660 7463 1731@@kernel-rows sb_1 nt i8 4660 7463 1732@@the row counts add up to 13855"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@top 8192:875 4096:865@@top 8192:100 4096:865@@fill of M: 8192 stands in 192 rows already"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@fill-column K count 232 from 1@@fill-column K count 10 from 1@@more than 10 distinct values already"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@fill-column M count 132 from 1 to 28672@@fill-column M count 132 from 1 to 8192@@lies outside 1 .. 8192"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@fill-prefer tpy120 own 75@@fill-prefer tpq150 own 75@@platform tpq150 is not read yet"
  "tpq150,tpq100_64m --kind gemv@@gemv_tpq100_64m.txt@@option fp16_t narrow-wave 11@@option fp16_t narrow-wave 2@@narrow wave entries, not 2"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@swizzle-rows sb_1 tt i8 6611@@swizzle-rows sb_1 tt i8 13855@@rows with swizzle 1, not 13855"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@keys-from tpy120 i8@@keys-from tpq100 i8@@platform tpq100 is not read yet"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@256x128x32_4m4n1k_256t | 2 @11@@256x128x32_4m4n1k_256t | 2 @30@@position beyond the list's end"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@expect-length nn fp32_fp32_fp32 11 10@@expect-length nn fp32_fp32_fp32 11 11@@list of 10 entries, expected 11"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@fill 9032@@fill 1000@@count-bound keys of the union can give back"
  "tpy120,tpq100_64m --kind gemm@@gemm_tpq100_64m.txt@@split-histogram sb_1 nn fp32_fp32_fp32 3:2 6:2 7:8@@split-histogram sb_1 nn fp32_fp32_fp32 3:3 6:2 7:8@@unpinned split rows, the histogram leaves"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@kind-rows sb_1 tt fp32_fp32_tf32 full 50 builtin 0@@kind-rows sb_1 tt fp32_fp32_tf32 full 500 builtin 0@@kind 0 takes"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@kind-rows sb_1 tt h16 full 8 builtin 2 b16_tt_64x64x128_256t_1m1n2k_unalign_gemm:2@@kind-rows sb_1 tt h16 full 8 builtin 2 b16_nn_64x64x128_256t_1m1n2k_unalign_gemm:2@@no built-in entry b16_nn_64x64x128_256t_1m1n2k_unalign_gemm"
  "tpy120,tpq100_64m,tpq100 --kind gemm@@gemm_tpq100.txt@@kind-rows sb_1 tt h16 full 8 builtin 2 b16_tt_64x64x128_256t_1m1n2k_unalign_gemm:2@@kind-rows sb_1 tt h16 full 8 builtin 2 b16_tt_64x64x128_256t_1m1n2k_unalign_gemm:1@@built-in names' rows add up to 1"
  "tpy120 --kind gemm@@gemm_tpy120.txt@@twin-configs nn h16 17129@@twin-configs nn h16 20843@@keys on the twin's configuration, not 20843"
)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data ${WORK}/out)
file(GLOB data ${DATA}/*.txt)
file(COPY ${data} DESTINATION ${WORK}/data)
set(changed "")
foreach(case IN LISTS cases)
  string(REPLACE "@@" ";" c "${case}")
  list(GET c 0 check)
  separate_arguments(check)
  list(GET c 1 file)
  list(GET c 2 from)
  list(GET c 3 to)
  list(GET c 4 expected)
  if(changed)
    file(COPY ${DATA}/${changed} DESTINATION ${WORK}/data)
  endif()
  set(changed ${file})
  file(READ ${DATA}/${file} text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case text not found in ${file}: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${WORK}/data/${file} "${text}")
  execute_process(COMMAND ${GENERATOR} --data ${WORK}/data --check ${check}
                  RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "the generator accepted: ${to}")
  endif()
  string(FIND "${message}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the message lacks \"${expected}\": ${message}")
  endif()
endforeach()

# A failure writes nothing: the last bad data again, with an output directory.
execute_process(COMMAND ${GENERATOR} --data ${WORK}/data --out ${WORK}/out RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
file(GLOB written ${WORK}/out/*)
if(result EQUAL 0 OR written)
  message(FATAL_ERROR "the generator wrote files for bad data")
endif()
file(REMOVE_RECURSE ${WORK})
