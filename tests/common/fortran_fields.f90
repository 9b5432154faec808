! Prints the reference table of fixed-format fields for test_format.cpp:
! each line is a kind, the value, the edit descriptor and the text gfortran
! writes between bars.  Reals are given by the hex bits of the double, so the
! test reads the value exactly.
!   gfortran -o fortran_fields fortran_fields.f90 && ./fortran_fields > fortran_fields.txt
program fortran_fields
  use, intrinsic :: iso_fortran_env, only: int64, real32, real64
  use, intrinsic :: ieee_arithmetic
  implicit none
  integer, parameter :: nv = 64
  real(real64) :: v(nv)
  character(len=8) :: ffmt(16), efmt(13), gfmt(6)
  real(real64) :: gv(40)
  integer :: i, j, ng

  v = [ 0.0d0, -0.0d0, 0.125d0, -0.125d0, 0.375d0, 0.625d0, 2.675d0, 0.5d0, &
        1.5d0, 2.5d0, -2.5d0, 0.05d0, 0.005d0, 0.995d0, 9.995d0, 99.95d0, &
        999.95d0, 0.75d0, 0.18d0, 1.0d0/3.0d0, -1.0d0/3.0d0, 1.0d-30, 1.0d30, &
        123456.789d0, -5.0d0, 10800.0d0, 200.0d0, 3.0d0, 12345.6d0, 1.0d10, &
        -0.001d0, 0.0049999d0, 0.0051d0, 9.96d0, 99.96d0, -9.96d0, 0.999d0, &
        -0.999d0, 1.0d100, 1.0d-100, 1.5d-300, huge(1.0d0), tiny(1.0d0), &
        4.9406564584124654d-324, -123.456d0, 1.0d0, -1.0d0, 7.0d0, 0.0625d0, &
        1234.5d0, -0.05d0, 65.5d0, 999999.5d0, 1.0d6, &
        real(0.1_real32, real64), real(0.01_real32, real64), &
        real(0.18_real32, real64), real(3.14159_real32, real64), &
        real(1.0e-5_real32, real64), real(-273.15_real32, real64), &
        real(huge(1.0_real32), real64), 0.0d0, 0.0d0, 0.0d0 ]
  v(62) = ieee_value(v(62), ieee_positive_inf)
  v(63) = ieee_value(v(63), ieee_negative_inf)
  v(64) = ieee_value(v(64), ieee_quiet_nan)

  ffmt = [character(len=8) :: 'F4.2', 'F3.1', 'F4.1', 'F5.1', 'F7.1', 'F10.3', 'F8.0', &
          'F6.2', 'F2.1', 'F1.0', 'F3.0', 'F5.2', 'F12.6', 'F40.20', 'F0.2', 'F0.0']
  efmt = [character(len=8) :: 'E12.4', 'E10.4', 'E11.4', 'E9.4', 'E15.6', 'E12.4E3', &
          'E10.3E1', 'E26.17', 'E8.1', 'ES12.4', 'ES10.3', 'ES9.2', 'ES26.16']
  gfmt = [character(len=8) :: 'G15.6', 'G12.4', 'G10.3', 'G8.1', 'G14.7', 'G13.6']

  do j = 1, size(ffmt)
    do i = 1, nv
      call real_field(v(i), ffmt(j))
    end do
  end do
  do j = 1, size(efmt)
    do i = 1, nv
      call real_field(v(i), efmt(j))
    end do
  end do

  ! The general layout around its thresholds.
  gv(1:23) = [ 0.1d0, 0.09999995d0, 0.0999999949999d0, 0.09999994d0, &
           0.099999999d0, 999999.5d0, 999999.4999d0, 999999.4d0, 1.0d6, &
           999999.0d0, 123456.7d0, 0.1234567d0, 10.0d0, 100.0d0, &
           1.0d-5, 1.0d7, 12345678.0d0, 99999.95d0, 9999.995d0, 0.99999995d0, &
           -0.5d0, -999999.5d0, -0.099999d0 ]
  ng = 23
  gv(ng+1:ng+3) = [ real(0.1_real32, real64), real(999999.5_real32, real64), &
                    real(0.09999999_real32, real64) ]
  ng = ng + 3
  do j = 1, size(gfmt)
    do i = 1, ng
      call real_field(gv(i), gfmt(j))
    end do
    do i = 1, nv
      call real_field(v(i), gfmt(j))
    end do
  end do

  call single_fields()
  call int_fields()
  call other_fields()

contains

  ! Width of a descriptor such as 'F10.3' or 'E12.4E3'.
  integer function width_of(f)
    character(len=*), intent(in) :: f
    integer :: p, q
    p = verify(f, 'FEGSIAL')
    q = scan(f, '.')
    if (q == 0) q = len_trim(f) + 1
    read (f(p:q-1), *) width_of
  end function

  subroutine real_field(x, f)
    real(real64), intent(in) :: x
    character(len=*), intent(in) :: f
    character(len=400) :: buf
    integer :: w
    w = width_of(f)
    write (buf, '(' // trim(f) // ')') x
    if (w == 0) w = len_trim(buf)
    write (*, '(a,1x,z16.16,1x,a,1x,3a)') 'R', transfer(x, 0_int64), trim(f), '|', buf(1:w), '|'
  end subroutine

  ! Real (single-precision) values, given by the hex bits of the float: the
  ! general layout decides its form in single precision.
  subroutine single_fields()
    real(real32) :: t(9), x
    character(len=8) :: sfmt(5)
    integer :: a, b, c
    t = [0.09999995_real32, 0.9999995_real32, 9.999995_real32, 99.99995_real32, &
         999.9995_real32, 9999.995_real32, 99999.95_real32, 999999.5_real32, 0.1_real32]
    sfmt = [character(len=8) :: 'G15.6', 'G12.4', 'G10.3', 'F10.3', 'E12.4']
    do a = 1, size(sfmt)
      do b = 1, size(t)
        x = t(b)
        do c = 1, 4
          x = nearest(x, -1.0_real32)
        end do
        do c = 1, 9
          call single_field(x, sfmt(a))
          call single_field(-x, sfmt(a))
          x = nearest(x, 1.0_real32)
        end do
      end do
    end do
  end subroutine

  subroutine single_field(x, f)
    real(real32), intent(in) :: x
    character(len=*), intent(in) :: f
    character(len=100) :: buf
    integer :: w
    w = width_of(f)
    write (buf, '(' // trim(f) // ')') x
    write (*, '(a,1x,z8.8,1x,a,1x,3a)') 'S', transfer(x, 0), trim(f), '|', buf(1:w), '|'
  end subroutine

  subroutine int_field(k, f)
    integer(int64), intent(in) :: k
    character(len=*), intent(in) :: f
    character(len=100) :: buf
    integer :: w
    w = width_of(f)
    write (buf, '(' // trim(f) // ')') k
    if (w == 0) w = len_trim(buf)
    write (*, '(a,1x,i0,1x,a,1x,3a)') 'I', k, trim(f), '|', buf(1:w), '|'
  end subroutine

  subroutine int_fields()
    integer(int64) :: iv(15)
    character(len=8) :: ifmt(9)
    integer :: a, b
    iv = [ 0_int64, 1_int64, -1_int64, 9_int64, 10_int64, -9_int64, -10_int64, 99_int64, &
           999_int64, 9999_int64, 12345_int64, -99999_int64, 2147483647_int64, &
           -2147483647_int64 - 1_int64, -huge(1_int64) - 1_int64 ]
    ifmt = [character(len=8) :: 'I1', 'I2', 'I3', 'I4', 'I5', 'I7', 'I5.3', 'I0', 'I20']
    do a = 1, size(ifmt)
      do b = 1, size(iv)
        call int_field(iv(b), ifmt(a))
      end do
    end do
  end subroutine

  subroutine other_fields()
    character(len=20) :: buf
    character(len=7) :: words(3) = [character(len=7) :: 'T', 'abc', 'PARINIT']
    integer :: a
    write (buf, '(L1)') .true.
    write (*, '(a)') 'L T L1 |' // buf(1:1) // '|'
    write (buf, '(L3)') .false.
    write (*, '(a)') 'L F L3 |' // buf(1:3) // '|'
    write (buf, '(L5)') .true.
    write (*, '(a)') 'L T L5 |' // buf(1:5) // '|'
    do a = 1, size(words)
      write (buf, '(A5)') trim(words(a))
      write (*, '(a)') 'A ' // trim(words(a)) // ' A5 |' // buf(1:5) // '|'
      write (buf, '(A3)') trim(words(a))
      write (*, '(a)') 'A ' // trim(words(a)) // ' A3 |' // buf(1:3) // '|'
    end do
  end subroutine

end program fortran_fields
